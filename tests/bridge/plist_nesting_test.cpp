#include "plist_files.h"

#include "platform/desktop/plist_nesting.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace nimbal::test {
namespace {

using platform::plistNestingWithin;

constexpr int kLimit = 256;

std::string repeated(const std::string& part, int times) {
    std::string text;
    text.reserve(part.size() * static_cast<std::size_t>(times));
    for (int i = 0; i < times; ++i) {
        text += part;
    }
    return text;
}

// {X: [[[...]]]} with `arrays` arrays, closed when `closed`.
std::string nestedXml(int arrays, bool closed) {
    // The dictionary is a level of its own, so the result is arrays + 1 levels deep.
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">"
                       "<dict><key>X</key>" +
                       repeated("<array>", arrays);
    if (closed) {
        text += repeated("</array>", arrays) + "</dict></plist>";
    }
    return text;
}

// Writes the lowest `size` bytes, highest first: 258 in four bytes becomes 00 00 01 02. Higher
// bits are dropped.
void appendBigEndian(std::string& bytes, std::uint64_t value, int size) {
    for (int shift = (size - 1) * 8; shift >= 0; shift -= 8) {
        bytes += static_cast<char>((value >> static_cast<unsigned>(shift)) & 0xFFU);
    }
}

// A binary list with one-byte offsets widened to four bytes and references of
// four bytes: `objects[i]` is the encoded object i, object 0 is the top. The
// trailer may claim another object count and top object than that.
std::string binaryList(const std::vector<std::string>& objects,
                       std::optional<std::uint64_t> objectCount = std::nullopt,
                       std::uint64_t topObject = 0) {
    std::string bytes = "bplist00";
    std::vector<std::uint64_t> offsets;
    for (const std::string& object : objects) {
        offsets.push_back(bytes.size());
        bytes += object;
    }
    const std::uint64_t tableOffset = bytes.size();
    for (const std::uint64_t offset : offsets) {
        appendBigEndian(bytes, offset, 4);
    }
    bytes += std::string(6, '\0');
    bytes += '\x04'; // offset size
    bytes += '\x04'; // reference size
    appendBigEndian(bytes, objectCount.value_or(objects.size()), 8);
    appendBigEndian(bytes, topObject, 8);
    appendBigEndian(bytes, tableOffset, 8);
    return bytes;
}

// An array of the objects `refs`, its count in an integer object after 0xAF.
std::string arrayObject(const std::vector<std::uint32_t>& refs) {
    // 0x12 announces an integer of four bytes, which must match the size given to appendBigEndian
    // on the next line.
    std::string object = "\xAF\x12";
    appendBigEndian(object, refs.size(), 4);
    for (const std::uint32_t ref : refs) {
        appendBigEndian(object, ref, 4);
    }
    return object;
}

// Object i is an array holding object i + 1; the last one holds nothing.
std::string chainOfArrays(std::uint32_t count) {
    // A count of 3 gives [1], [2] and [], three levels deep. Comparing i + 1 with count avoids the
    // wrap-around that count - 1 would have at zero; a count of 0 still gives one empty array.
    std::vector<std::string> objects;
    for (std::uint32_t i = 0; i + 1 < count; ++i) {
        objects.push_back(arrayObject({i + 1}));
    }
    objects.push_back(arrayObject({}));
    return binaryList(objects);
}

// Takes root over and returns the bytes with their length, since binary data contains zeros.
std::string libplistBinary(plist_t root) {
    const std::unique_ptr<void, void (*)(void*)> owned(
        root, [](void* node) { plist_free(static_cast<plist_t>(node)); });
    char* data = nullptr;
    uint32_t length = 0;
    plist_to_bin(root, &data, &length);
    const std::unique_ptr<char, void (*)(char*)> text(data, [](char* p) { std::free(p); });
    return {text.get(), length};
}

// {A: [{B: [1, "x"]}, [[]]], C: <shared object>} built by libplist.
plist_t normalList() {
    // The deepest paths have four containers, far below the limit.
    plist_t inner = plist_new_dict();
    plist_t pair = plist_new_array();
    plist_array_append_item(pair, plist_new_uint(1));
    plist_array_append_item(pair, plist_new_string("x"));
    plist_dict_set_item(inner, "B", pair);
    plist_t deep = plist_new_array();
    plist_array_append_item(deep, plist_new_array());
    plist_t outer = plist_new_array();
    plist_array_append_item(outer, inner);
    plist_array_append_item(outer, deep);
    plist_t root = plist_new_dict();
    plist_dict_set_item(root, "A", outer);
    plist_dict_set_item(root, "C", plist_new_string("x"));
    return root;
}

TEST(PlistNestingTest, RefusesListsDeeperThanTheLimit) {
    struct Case {
        const char* name;
        std::string content;
        bool within;
    };
    std::string trailerCut = chainOfArrays(3);
    trailerCut.resize(trailerCut.size() - 1);
    const Case cases[] = {
        {"deep xml, never closed", nestedXml(200000, false), false},
        {"deep xml, closed", nestedXml(200000, true), false},
        {"xml one past the limit", nestedXml(kLimit, true), false},
        {"xml at the limit", nestedXml(kLimit - 1, true), true},
        {"many sibling arrays",
         "<plist><array>" + repeated("<array></array><array/>", 5000) + "</array></plist>", true},
        // Markup that libplist skips cannot close a container.
        {"closing tags in a comment",
         "<plist><dict><key>X</key>" + repeated("<array><!--</array>-->", 300), false},
        {"closing tags in text",
         "<plist><dict><key>X</key>" +
             repeated("<array><string><![CDATA[</array>]]></string>", 300),
         false},
        {"a quoted '/>' does not make a tag empty",
         "<plist><dict><key>X</key>" + repeated("<array a=\"/>\">", 300), false},
        // libplist 2.2 reads on into an empty top-level container.
        {"after an empty top array", "<array/>" + repeated("<array>", kLimit), false},
        {"after an empty top array, at the limit", "<array/>" + repeated("<array>", kLimit - 1),
         true},
        {"empty arrays count", "<plist>" + repeated("<array>", kLimit - 1) + "<array/>", true},
        {"empty arrays count, one past", "<plist>" + repeated("<array>", kLimit) + "<array/>",
         false},
        {"deep binary", chainOfArrays(200000), false},
        {"binary one past the limit", chainOfArrays(kLimit + 1), false},
        {"binary at the limit", chainOfArrays(kLimit), true},
        {"binary cycle", binaryList({arrayObject({1}), arrayObject({0})}), false},
        {"binary reference out of range", binaryList({arrayObject({1})}), false},
        {"binary trailer cut short", trailerCut, false},
        // Two scalars in the table, whose 8 bytes hold two offsets of 4.
        {"binary, objects counted past the table's entries", binaryList({"\x08", "\x09"}, 3),
         false},
        {"binary, top object one past the objects counted", binaryList({"\x08", "\x09"}, 1, 1),
         false},
        {"binary header only", "bplist00", false},
        {"normal binary", libplistBinary(normalList()), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(plistNestingWithin(c.content, kLimit), c.within);
    }
}

TEST(PlistNestingTest, ASharedObjectIsWalkedOnce) {
    // Object i is an array holding object i + 1 twice: 2^200 paths, depth 200.
    std::vector<std::string> objects;
    // Objects 0 to 198 each refer twice to the next one; object 199, added after the loop, is
    // empty and ends all paths.
    for (std::uint32_t i = 0; i < 199; ++i) {
        objects.push_back(arrayObject({i + 1, i + 1}));
    }
    objects.push_back(arrayObject({}));
    const std::string content = binaryList(objects);
    // Both limits are checked because visiting an object once must still give the full depth of
    // 200.
    EXPECT_TRUE(plistNestingWithin(content, 200));
    EXPECT_FALSE(plistNestingWithin(content, 199));
}

} // namespace
} // namespace nimbal::test
