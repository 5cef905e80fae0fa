# Shared by the benchmarks that weigh a self-extractor's download (sourced).
# payload_bytes FILE: the archive inside the self-extractor alone, from the
# record's archiveOffset through the end record; the stub, the same for every
# input, is left out.
payload_bytes() {
    python3 -c '
import struct, sys
d = open(sys.argv[1], "rb").read()
r = d.find(bytes([0x52, 0x51, 0x58, 1, 0x73, 0x66, 0x78, 2]))
archive, end = struct.unpack_from("<I", d, r + 12)[0], struct.unpack_from("<I", d, r + 20)[0]
print(end + 22 + struct.unpack_from("<H", d, end + 20)[0] - archive)' "$1"
}
