// The two dialog templates, decoded field by field as the dialog manager reads a
// DLGTEMPLATE, and compared with the dialogs they are meant to describe.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "catalogue_streams.h"
#include "resource_test_support.h"
#include "resources/catalogue.h"
#include "resources/resource_stream.h"

namespace {

// One control as decoded; operator== compares every field, and operator<< prints a mismatch
// readably.
struct Item {
    uint16_t id;
    std::string className; // "#128" for an ordinal
    std::string text;
    int16_t x, y, cx, cy;
    uint32_t style;
};

bool operator==(const Item& a, const Item& b) {
    return a.id == b.id && a.className == b.className && a.text == b.text && a.x == b.x &&
           a.y == b.y && a.cx == b.cx && a.cy == b.cy && a.style == b.style;
}

std::ostream& operator<<(std::ostream& out, const Item& i) {
    return out << i.id << " " << i.className << " \"" << i.text << "\" " << i.x << "," << i.y << ","
               << i.cx << "," << i.cy << " 0x" << std::hex << i.style << std::dec;
}

// The header fields in the order decode reads them; end marks where the items stop, so that the
// padding after them can be checked.
struct Dialog {
    uint32_t style = 0, extendedStyle = 0;
    int16_t x = 0, y = 0, cx = 0, cy = 0;
    std::string menu, className, caption, face;
    uint16_t points = 0;
    std::vector<Item> items;
    size_t end = 0; // offset just past the last item
};

// A little-endian reader that fails the test instead of reading past the data.
struct Reader {
    const uint8_t* data;
    size_t size, at = 0;
    // A read that would pass size fails the test and returns 0 instead, so decoding carries on
    // without reading out of range.
    uint16_t word() {
        EXPECT_LE(at + 2, size);
        if (at + 2 > size) return 0;
        uint16_t value = uint16_t(data[at] | data[at + 1] << 8);
        at += 2;
        return value;
    }
    // The low word comes first: the bytes C4 00 C8 90 give 0x90C800C4, which is DIALOG_STYLE.
    uint32_t dword() {
        uint32_t low = word();
        return low | uint32_t(word()) << 16;
    }
    // A zero-ended UTF-16 string (ASCII expected), or "#n" for an ordinal.
    std::string text() {
        // 0xFFFF means that an ordinal follows instead of text: FFFF 0080 gives "#128".
        uint16_t first = word();
        if (first == 0xFFFF) return "#" + std::to_string(word());
        std::string out;
        for (uint16_t c = first; c; c = word()) {
            EXPECT_LT(c, 128u);
            out += char(c);
            // Stops when the data runs out before a terminator, instead of failing on every
            // further read.
            if (at >= size) break;
        }
        return out;
    }
};

Dialog decode(const uint8_t* data, size_t size) {
    Reader r{data, size};
    Dialog d;
    d.style = r.dword();
    d.extendedStyle = r.dword();
    // The item count from the header decides how many items the loop reads.
    uint16_t count = r.word();
    d.x = int16_t(r.word()), d.y = int16_t(r.word()), d.cx = int16_t(r.word()),
    d.cy = int16_t(r.word());
    d.menu = r.text();
    d.className = r.text();
    d.caption = r.text();
    d.points = r.word();
    d.face = r.text();
    for (int i = 0; i < count; i++) {
        // Each item starts on a four-byte boundary: an offset of 30 rounds up to 32, and 32 stays
        // 32.
        r.at = (r.at + 3) & ~size_t(3);
        Item item;
        item.style = r.dword();
        EXPECT_EQ(r.dword(), 0u) << "extended style of item " << i;
        item.x = int16_t(r.word()), item.y = int16_t(r.word());
        item.cx = int16_t(r.word()), item.cy = int16_t(r.word());
        item.id = r.word();
        item.className = r.text();
        item.text = r.text();
        // The zero word after the texts means that the item has no creation data.
        EXPECT_EQ(r.word(), 0u) << "creation data of item " << i;
        d.items.push_back(item);
    }
    d.end = r.at;
    return d;
}

const uint32_t DIALOG_STYLE = 0x90C800C4;
const std::string BUTTON = "#128", EDIT = "#129", STATIC = "#130";

// Both dialogs: the standard class, no menu, 8 point "MS Sans Serif".
void expectDialog(const Dialog& d, std::vector<int> rect, const std::string& caption,
                  const std::vector<Item>& items) {
    EXPECT_EQ(d.style, DIALOG_STYLE);
    EXPECT_EQ(d.extendedStyle, 0u);
    EXPECT_EQ(std::vector<int>({d.x, d.y, d.cx, d.cy}), rect);
    EXPECT_EQ(d.menu, "");
    EXPECT_EQ(d.className, "");
    EXPECT_EQ(d.caption, caption);
    EXPECT_EQ(d.points, 8);
    EXPECT_EQ(d.face, "MS Sans Serif");
    ASSERT_EQ(d.items.size(), items.size());
    for (size_t i = 0; i < items.size(); i++)
        EXPECT_EQ(d.items[i], items[i]) << "item " << i;
}

TEST(Templates, MainDialogIsEntry52) {
    prepareEngine();
    loadCatalogue();
    const uint8_t* data = reinterpret_cast<const uint8_t*>(catalogueText(CAT_MAIN_DIALOG));
    // The template is the block's last entry, so its size runs from its offset to the end of the
    // content.
    size_t size = CATALOGUE_CONTENT_SIZE - catalogueOffsets[CAT_MAIN_DIALOG];
    EXPECT_EQ(size, 650u);
    Dialog d = decode(data, size);
    expectDialog(
        d, {94, 23, 230, 114}, "",
        {
            {101, STATIC, "", 6, 6, 162, 24, 0x50020080},
            {105, STATIC, "Unzip to &folder: ", 6, 32, 74, 8, 0x50020000},
            {106, EDIT, "", 6, 40, 108, 12, 0x50810080},
            {115, BUTTON, "&Browse...", 118, 39, 50, 14, 0x50010000},
            {102, BUTTON, "&Overwrite files without prompting", 6, 56, 161, 10, 0x50010003},
            {111, BUTTON, "", 6, 70, 166, 10, 0x50010003},
            {1, BUTTON, "&Unzip", 174, 6, 50, 14, 0x50010001},
            {113, BUTTON, "Run &Tarvix", 174, 24, 50, 14, 0x50010000},
            {2, BUTTON, "&Close", 174, 42, 50, 14, 0x50010000},
            {112, BUTTON, "&About", 174, 60, 50, 14, 0x50010000},
            {104, BUTTON, "&Help", 174, 78, 50, 14, 0x50010000},
            {103, STATIC, "", 17, 82, 153, 8, 0x50020080},
            {109, STATIC, "", 0, 101, 230, 8, 0x50020081},
            {201, "meter", "", 6, 98, 218, 12, 0x50800000},
        });
    // Every byte between the last item and the end of the content must be zero.
    for (size_t i = d.end; i < size; i++)
        EXPECT_EQ(data[i], 0) << "after the last item, " << i;
    releaseCatalogue();
}

TEST(Templates, PasswordTemplateInflatesTo414BytesInsideItsBuffer) {
    prepareEngine();
    // Filled with a marker so that the bytes the inflation wrote can be counted.
    GuardedBuffer buffer(PASSWORD_TEMPLATE_BUFFER_SIZE, 0xEE);
    // No length is passed in, so only the guard check shows that the inflation stayed within
    // PASSWORD_TEMPLATE_BUFFER_SIZE.
    inflatePasswordTemplate(buffer.data());
    EXPECT_TRUE(buffer.guardIntact());
    size_t written = PASSWORD_TEMPLATE_BUFFER_SIZE;
    // Counting back over the 0xEE marker finds the last byte written; this works because the
    // template ends with the zero creation-data word, which differs from the marker.
    while (written && buffer.bytes[written - 1] == 0xEE)
        written--;
    EXPECT_EQ(written, 414u);
    EXPECT_EQ(PASSWORD_TEMPLATE_CONTENT_SIZE, 414u);

    // Only the written bytes are decoded, so any read beyond them fails the test.
    Dialog d = decode(buffer.data(), written);
    expectDialog(
        d, {71, 71, 186, 76}, "Tarvix Self-Extractor - Password",
        {
            {401, STATIC,
             "This self-extracting Zip file is password protected.\n\nPlease type the &password:",
             6, 6, 174, 24, 0x50020000},
            {402, EDIT, "", 6, 38, 174, 12, 0x508100A0},
            {1, BUTTON, "OK", 35, 56, 50, 14, 0x50010001},
            {2, BUTTON, "Cancel", 101, 56, 50, 14, 0x50010000},
        });
}

} // namespace
