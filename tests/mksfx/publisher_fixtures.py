"""What a publisher brings to mksfx, made at test time: a throw-away code-signing
certificate (self-signed by openssl, in a PKCS#12 file with a password) and an icon
whose every pixel is one colour, which a screenshot can find. Shared by the signing
test and the Wine rows that sign."""
import os
import struct
import subprocess

PASSWORD = "throw-away pass"


def make_certificate(folder):
    """key.pem, cert.pem, cert.p12 (PASSWORD) and its password file password.txt in
    the folder; the PKCS#12 file's path."""
    key, cert, p12 = (os.path.join(folder, name) for name in ("key.pem", "cert.pem", "cert.p12"))
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key,
                    "-out", cert, "-days", "2", "-subj", "/CN=Throw-away Tarvix test signer"],
                   check=True, capture_output=True)
    subprocess.run(["openssl", "pkcs12", "-export", "-inkey", key, "-in", cert, "-out", p12,
                    "-passout", "pass:" + PASSWORD], check=True, capture_output=True)
    with open(os.path.join(folder, "password.txt"), "w") as f:
        f.write(PASSWORD + "\n")
    return p12


def solid_icon(path, colour, sizes=(16, 32, 48)):
    """An .ico at path of one opaque (red, green, blue) colour in every size: 32-bit
    bitmaps (bottom-up BGRA rows, then an all-zero AND mask)."""
    images = []
    for size in sizes:
        header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
        pixels = bytes((colour[2], colour[1], colour[0], 255)) * (size * size)
        mask = bytes((size + 31) // 32 * 4 * size)
        images.append((size, header + pixels + mask))
    data = struct.pack("<HHH", 0, 1, len(images))
    offset = len(data) + 16 * len(images)
    for size, image in images:
        data += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
    with open(path, "wb") as f:
        f.write(data + b"".join(image for _, image in images))
    return path
