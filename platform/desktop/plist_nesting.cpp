// Why this file exists: libplist reads a binary list, and frees any list it
// built, by recursion, one stack frame per level of nested arrays, sets and
// dictionaries, and no option of libplist bounds that depth. A preference
// file nested deeply enough (a level costs a few bytes) would run the reading
// thread out of stack inside plist_from_memory or plist_free. So the
// preferences lookup measures the nesting here first, without recursion and
// without building the list, and hands libplist only lists within its own
// bound of 256 levels (preferences.cpp).

#include "platform/desktop/plist_nesting.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace nimbal::platform {
namespace {

constexpr std::string_view kBinaryMagic = "bplist00";
constexpr std::size_t kTrailerSize = 32;

// ---- XML ------------------------------------------------------------------
//
// Walks the tags the way libplist's XML reader does (processing instructions
// and the DOCTYPE honour double quotes, comments and CDATA do not, a tag is
// empty when its '>' follows a '/'), and keeps the stack of open arrays and
// dictionaries. Anything the reader would stop at is refused here, so the two
// never disagree about where a container opens or closes.
class XmlNesting {
public:
    XmlNesting(std::string_view text, int limit) : text_(text), limit_(limit) {}

    bool within() {
        for (;;) {
            skipSpace();
            if (pos_ >= text_.size()) {
                return true;
            }
            const Step step = readMarkup();
            if (step != Step::Next) {
                return step == Step::Within;
            }
        }
    }

private:
    enum class Step { Next, Within, Refused };
    enum class Container { Array, Dict };

    std::string_view text_;
    std::size_t pos_ = 0;
    int limit_;
    std::vector<Container> open_;
    bool emptyTop_ = false;

    static bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

    void skipSpace() {
        while (pos_ < text_.size() && isSpace(text_[pos_])) {
            ++pos_;
        }
    }

    bool startsWith(std::size_t at, std::string_view marker) const {
        return text_.substr(std::min(at, text_.size()), marker.size()) == marker;
    }

    // Moves past `marker`, searching from `from`; false when it never comes.
    bool skipPast(std::size_t from, std::string_view marker) {
        const std::size_t found = text_.find(marker, from);
        pos_ = found == std::string_view::npos ? text_.size() : found + marker.size();
        return found != std::string_view::npos;
    }

    // The first of `stops` at or after `from`, stepping over quoted text.
    std::size_t findOutsideQuotes(std::size_t from, std::string_view stops) const {
        for (std::size_t at = from; at < text_.size(); ++at) {
            if (text_[at] == '"') {
                at = text_.find('"', at + 1);
                if (at == std::string_view::npos) {
                    return at;
                }
            } else if (stops.find(text_[at]) != std::string_view::npos) {
                return at;
            }
        }
        return std::string_view::npos;
    }

    // Moves past `marker`, searching from `from` and stepping over quoted text.
    bool skipPastOutsideQuotes(std::size_t from, std::string_view marker) {
        for (std::size_t at = from; at < text_.size(); ++at) {
            if (startsWith(at, marker)) {
                pos_ = at + marker.size();
                return true;
            }
            if (text_[at] == '"') {
                at = text_.find('"', at + 1);
                if (at == std::string_view::npos) {
                    return false;
                }
            }
        }
        return false;
    }

    Step readMarkup() {
        if (text_[pos_] != '<' || pos_ + 1 >= text_.size()) {
            return Step::Refused;
        }
        ++pos_;
        if (text_[pos_] == '?') {
            return skipPastOutsideQuotes(pos_, "?>") ? Step::Next : Step::Refused;
        }
        if (text_[pos_] == '!') {
            return skipDeclaration() ? Step::Next : Step::Refused;
        }
        return readTag();
    }

    bool skipDeclaration() {
        if (startsWith(pos_, "!--")) {
            return skipPast(pos_ + 3, "-->");
        }
        if (!startsWith(pos_, "!DOCTYPE")) {
            return false;
        }
        const std::size_t stop = findOutsideQuotes(pos_ + 8, "[>");
        if (stop == std::string_view::npos) {
            return false;
        }
        if (text_[stop] == '>') {
            pos_ = stop + 1;
            return true;
        }
        return skipPastOutsideQuotes(stop, "]>");
    }

    Step readTag() {
        const std::size_t nameStart = pos_;
        const std::size_t nameEnd = text_.find_first_of(" \r\n\t<>", nameStart);
        if (nameEnd == std::string_view::npos) {
            return Step::Refused;
        }
        const std::size_t close =
            text_[nameEnd] == '>' ? nameEnd : findOutsideQuotes(nameEnd, "<>");
        if (close == std::string_view::npos || text_[close] != '>') {
            return Step::Refused;
        }
        std::string_view name = text_.substr(nameStart, nameEnd - nameStart);
        const bool empty = text_[close - 1] == '/';
        if (empty) {
            name = name.substr(0, std::min(name.size(), close - nameStart - 1));
        }
        pos_ = close + 1;
        return handleTag(name, empty);
    }

    Step handleTag(std::string_view name, bool empty) {
        if (name == "plist") {
            return empty ? Step::Refused : Step::Next;
        }
        if (name == "/plist") {
            return Step::Next;
        }
        if (name == "array" || name == "dict") {
            const Container kind = name == "dict" ? Container::Dict : Container::Array;
            return empty ? emptyContainer(kind) : openContainer(kind);
        }
        if (!name.empty() && name[0] == '/') {
            return closeContainer(name.substr(1));
        }
        if (!holdsText(name)) {
            return Step::Refused;
        }
        if (!empty && !skipText(name)) {
            return Step::Refused;
        }
        return afterValue();
    }

    static bool holdsText(std::string_view name) {
        for (const std::string_view known :
             {"key", "string", "integer", "real", "date", "data", "true", "false"}) {
            if (name == known) {
                return true;
            }
        }
        return false;
    }

    // A value outside any container is the whole list: libplist reads no further.
    Step afterValue() const { return open_.empty() ? Step::Within : Step::Next; }

    bool roomForOneMore() const {
        return open_.size() < static_cast<std::size_t>(std::max(limit_, 0));
    }

    // <array/> nests one level too, but closes at once; except at the top,
    // where libplist 2.2 keeps it open for what follows, for good.
    Step emptyContainer(Container kind) {
        if (!roomForOneMore()) {
            return Step::Refused;
        }
        if (open_.empty()) {
            open_.push_back(kind);
            emptyTop_ = true;
        }
        return Step::Next;
    }

    Step openContainer(Container kind) {
        if (!roomForOneMore()) {
            return Step::Refused;
        }
        open_.push_back(kind);
        return Step::Next;
    }

    Step closeContainer(std::string_view name) {
        const std::string_view expected = !open_.empty() && open_.back() == Container::Dict
                                              ? std::string_view("dict")
                                              : std::string_view("array");
        if (open_.empty() || name != expected || (emptyTop_ && open_.size() == 1)) {
            return Step::Refused;
        }
        open_.pop_back();
        return afterValue();
    }

    // Text up to </name>, with comments and CDATA sections in it.
    bool skipText(std::string_view name) {
        for (;;) {
            const std::size_t lt = text_.find('<', pos_);
            if (lt == std::string_view::npos) {
                return false;
            }
            pos_ = lt + 1;
            if (startsWith(pos_, "!--")) {
                if (!skipPast(pos_ + 3, "-->")) {
                    return false;
                }
            } else if (startsWith(pos_, "![CDATA[")) {
                if (!skipPast(pos_ + 8, "]]>")) {
                    return false;
                }
            } else {
                return skipEndTag(name);
            }
        }
    }

    bool skipEndTag(std::string_view name) {
        if (!startsWith(pos_, "/") || !startsWith(pos_ + 1, name)) {
            return false;
        }
        pos_ += 1 + name.size();
        skipSpace();
        if (!startsWith(pos_, ">")) {
            return false;
        }
        ++pos_;
        return true;
    }
};

// ---- Binary ---------------------------------------------------------------

struct Trailer {
    unsigned offsetSize = 0;
    unsigned refSize = 0;
    std::uint64_t objectCount = 0;
    std::uint64_t topObject = 0;
    std::uint64_t tableOffset = 0;
};

std::uint64_t readBigEndian(std::string_view data, std::size_t at, unsigned size) {
    std::uint64_t value = 0;
    for (unsigned i = 0; i < size; ++i) {
        value = (value << 8U) | static_cast<unsigned char>(data[at + i]);
    }
    return value;
}

std::optional<Trailer> readTrailer(std::string_view data) {
    if (data.size() < kBinaryMagic.size() + kTrailerSize) {
        return std::nullopt;
    }
    const std::size_t at = data.size() - kTrailerSize;
    Trailer t;
    t.offsetSize = static_cast<unsigned char>(data[at + 6]);
    t.refSize = static_cast<unsigned char>(data[at + 7]);
    t.objectCount = readBigEndian(data, at + 8, 8);
    t.topObject = readBigEndian(data, at + 16, 8);
    t.tableOffset = readBigEndian(data, at + 24, 8);
    // The sizes are checked before the table's extent is computed from them:
    // a trailer is the file's to choose, and an offset size of 0 would divide
    // by zero.
    if (t.offsetSize < 1 || t.offsetSize > 8 || t.refSize < 1 || t.refSize > 8) {
        return std::nullopt;
    }
    const bool tableValid = t.tableOffset >= kBinaryMagic.size() && t.tableOffset < at &&
                            t.objectCount >= 1 &&
                            t.objectCount <= (at - t.tableOffset) / t.offsetSize;
    if (!tableValid || t.topObject >= t.objectCount) {
        return std::nullopt;
    }
    return t;
}

// Where the references of a container start and how many there are.
struct Children {
    std::uint64_t refsAt = 0;
    std::uint64_t count = 0;
};

// A container's height is 1 + the height of its highest child, a scalar's 0.
// Heights are kept per object, so a shared object is walked once.
class BinaryNesting {
public:
    BinaryNesting(std::string_view data, const Trailer& trailer, int limit)
        : data_(data), t_(trailer), limit_(limit),
          height_(static_cast<std::size_t>(trailer.objectCount), kUnknown) {}

    bool within() {
        if (!visit(t_.topObject)) {
            return false;
        }
        while (!path_.empty()) {
            if (!step()) {
                return false;
            }
        }
        return height_[static_cast<std::size_t>(t_.topObject)] <= limit_;
    }

private:
    static constexpr int kUnknown = -1;
    static constexpr int kOnPath = -2;

    struct Frame {
        std::uint64_t object;
        Children children;
        std::uint64_t next = 0;
        int highestChild = 0;
    };

    std::string_view data_;
    Trailer t_;
    int limit_;
    std::vector<int> height_;
    std::vector<Frame> path_;

    std::optional<std::uint64_t> offsetOf(std::uint64_t object) const {
        const std::uint64_t entry = t_.tableOffset + object * t_.offsetSize;
        const std::uint64_t offset = readBigEndian(data_, entry, t_.offsetSize);
        if (offset < kBinaryMagic.size() || offset >= t_.tableOffset) {
            return std::nullopt;
        }
        return offset;
    }

    // The object's element count: the low nibble, or an integer object after
    // the marker when the nibble is 0xF.
    std::optional<Children> countAt(std::uint64_t offset) const {
        const unsigned nibble = static_cast<unsigned char>(data_[offset]) & 0x0FU;
        if (nibble != 0x0FU) {
            return Children{offset + 1, nibble};
        }
        if (offset + 1 >= t_.tableOffset) {
            return std::nullopt;
        }
        const auto intMarker = static_cast<unsigned char>(data_[offset + 1]);
        const unsigned size = 1U << (intMarker & 0x0FU);
        if ((intMarker & 0xF0U) != 0x10U || size > 8 || offset + 2 + size > t_.tableOffset) {
            return std::nullopt;
        }
        return Children{offset + 2 + size, readBigEndian(data_, offset + 2, size)};
    }

    // Nothing for a scalar; a dictionary's keys are children too.
    std::optional<std::optional<Children>> childrenOf(std::uint64_t object) const {
        const std::optional<std::uint64_t> offset = offsetOf(object);
        if (!offset) {
            return std::nullopt;
        }
        const unsigned type = static_cast<unsigned char>(data_[*offset]) >> 4U;
        if (type != 0xA && type != 0xC && type != 0xD) {
            return std::optional<Children>();
        }
        std::optional<Children> children = countAt(*offset);
        const std::uint64_t perElement = (type == 0xD ? 2U : 1U) * t_.refSize;
        if (!children || children->count > (t_.tableOffset - children->refsAt) / perElement) {
            return std::nullopt;
        }
        children->count *= (type == 0xD ? 2U : 1U);
        return children;
    }

    // Starts on `object`: a scalar is done at once, a container joins the path.
    bool visit(std::uint64_t object) {
        const std::optional<std::optional<Children>> children = childrenOf(object);
        if (!children) {
            return false;
        }
        if (!*children) {
            height_[static_cast<std::size_t>(object)] = 0;
            return true;
        }
        if (path_.size() >= static_cast<std::size_t>(std::max(limit_, 0))) {
            return false;
        }
        height_[static_cast<std::size_t>(object)] = kOnPath;
        path_.push_back(Frame{object, **children});
        return true;
    }

    bool step() {
        Frame& frame = path_.back();
        if (frame.next == frame.children.count) {
            const int height = frame.highestChild + 1;
            height_[static_cast<std::size_t>(frame.object)] = height;
            path_.pop_back();
            if (!path_.empty()) {
                path_.back().highestChild = std::max(path_.back().highestChild, height);
            }
            return true;
        }
        const std::uint64_t child =
            readBigEndian(data_, frame.children.refsAt + frame.next * t_.refSize, t_.refSize);
        ++frame.next;
        if (child >= t_.objectCount) {
            return false;
        }
        const int known = height_[static_cast<std::size_t>(child)];
        if (known == kOnPath) {
            return false;
        }
        if (known != kUnknown) {
            frame.highestChild = std::max(frame.highestChild, known);
            return true;
        }
        return visit(child);
    }
};

bool binaryNestingWithin(std::string_view content, int limit) {
    const std::optional<Trailer> trailer = readTrailer(content);
    return trailer && BinaryNesting(content, *trailer, limit).within();
}

} // namespace

bool plistNestingWithin(std::string_view content, int limit) {
    if (content.substr(0, kBinaryMagic.size()) == kBinaryMagic) {
        return binaryNestingWithin(content, limit);
    }
    return XmlNesting(content, limit).within();
}

} // namespace nimbal::platform
