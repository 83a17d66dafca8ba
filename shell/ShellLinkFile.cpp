#include "shell/ShellLinkFile.h"

#include <vector>

#include "base/Utf8.h"

namespace qw {
namespace {

// Header flags of the fields present.
enum LinkFlag : std::uint32_t {
    kHasLinkInfo = 0x00000002,
    kHasName = 0x00000004,
    kHasWorkingDir = 0x00000010,
    kHasArguments = 0x00000020,
    kHasIconLocation = 0x00000040,
    kIsUnicode = 0x00000080,
};

constexpr std::uint32_t kHeaderSize = 0x4C;
// The link class id 00021401-0000-0000-C000-000000000046 in its stored byte order.
const unsigned char kLinkClassId[16] = {0x01, 0x14, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
                                        0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};
constexpr std::uint32_t kShowNormal = 1;
constexpr std::uint32_t kVolumeIdAndLocalBasePath = 0x1;
constexpr std::uint32_t kDriveFixed = 3;
// With the two UTF-16 offsets present the LinkInfo header is 0x24 bytes long.
constexpr std::uint32_t kLinkInfoHeaderSize = 0x24;
constexpr std::uint32_t kVolumeIdSize = 0x10 + 1;  // fixed part and an empty label

class Bytes {
  public:
    void u16(std::uint16_t v) {
        out_.push_back(static_cast<char>(v & 0xFF));
        out_.push_back(static_cast<char>(v >> 8));
    }
    void u32(std::uint32_t v) {
        u16(static_cast<std::uint16_t>(v & 0xFFFF));
        u16(static_cast<std::uint16_t>(v >> 16));
    }
    void zeros(std::size_t n) { out_.append(n, '\0'); }
    void raw(const void* data, std::size_t n) { out_.append(static_cast<const char*>(data), n); }
    void units(const std::vector<std::uint16_t>& text) {
        for (std::uint16_t unit : text) u16(unit);
    }
    std::size_t size() const { return out_.size(); }
    const std::string& str() const { return out_; }

  private:
    std::string out_;
};

// UTF-8 to UTF-16; a byte that starts no valid sequence becomes U+FFFD.
std::vector<std::uint16_t> toUtf16(const std::string& utf8) {
    std::vector<std::uint16_t> out;
    for (std::size_t i = 0; i < utf8.size();) {
        std::size_t length = 1;
        const char32_t code = decodeUtf8(utf8, i, length);
        std::uint32_t cp = code == kInvalidUtf8 ? 0xFFFD : static_cast<std::uint32_t>(code);
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<std::uint16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<std::uint16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<std::uint16_t>(cp));
        }
        i += length;
    }
    return out;
}

// One StringData entry: its length in UTF-16 units, then the units, no terminator.
void stringData(Bytes& out, const std::string& text) {
    const std::vector<std::uint16_t> units = toUtf16(text);
    out.u16(static_cast<std::uint16_t>(units.size()));
    out.units(units);
}

void linkInfo(Bytes& out, const std::string& localBasePath) {
    const std::vector<std::uint16_t> widePath = toUtf16(localBasePath);
    const std::uint32_t volumeIdOffset = kLinkInfoHeaderSize;
    const std::uint32_t basePathOffset = volumeIdOffset + kVolumeIdSize;
    const std::uint32_t suffixOffset = basePathOffset + localBasePath.size() + 1;
    const std::uint32_t wideBasePathOffset = suffixOffset + 1;
    const std::uint32_t wideSuffixOffset = wideBasePathOffset + 2 * (widePath.size() + 1);
    const std::uint32_t size = wideSuffixOffset + 2;

    out.u32(size);
    out.u32(kLinkInfoHeaderSize);
    out.u32(kVolumeIdAndLocalBasePath);
    out.u32(volumeIdOffset);
    out.u32(basePathOffset);
    out.u32(0);  // no network location
    out.u32(suffixOffset);
    out.u32(wideBasePathOffset);
    out.u32(wideSuffixOffset);
    // VolumeID: a fixed drive without serial number or label.
    out.u32(kVolumeIdSize);
    out.u32(kDriveFixed);
    out.u32(0);
    out.u32(0x10);
    out.zeros(1);
    // The code-page form holds the path's bytes as they are: on this system the code
    // page is UTF-8. Readers that know UTF-16 take the form after it.
    out.raw(localBasePath.data(), localBasePath.size());
    out.zeros(1);
    out.zeros(1);  // empty common path suffix
    out.units(widePath);
    out.u16(0);
    out.u16(0);  // empty common path suffix, UTF-16
}

}  // namespace

std::size_t utf16Length(const std::string& utf8) { return toUtf16(utf8).size(); }

std::string encodeShellLink(const ShellLinkFields& fields) {
    std::uint32_t flags = kIsUnicode;
    if (!fields.target.empty()) flags |= kHasLinkInfo;
    if (!fields.description.empty()) flags |= kHasName;
    if (!fields.workingFolder.empty()) flags |= kHasWorkingDir;
    if (!fields.arguments.empty()) flags |= kHasArguments;
    if (!fields.iconPath.empty()) flags |= kHasIconLocation;

    Bytes out;
    out.u32(kHeaderSize);
    out.raw(kLinkClassId, sizeof kLinkClassId);
    out.u32(flags);
    out.u32(0);     // file attributes of the target: not known
    out.zeros(24);  // creation, access and write times: not known
    out.u32(0);     // target size: not known
    out.u32(static_cast<std::uint32_t>(fields.iconIndex));
    out.u32(kShowNormal);
    out.u16(0);  // no hot key
    out.zeros(10);

    if (flags & kHasLinkInfo) linkInfo(out, fields.target);
    if (flags & kHasName) stringData(out, fields.description);
    if (flags & kHasWorkingDir) stringData(out, fields.workingFolder);
    if (flags & kHasArguments) stringData(out, fields.arguments);
    if (flags & kHasIconLocation) stringData(out, fields.iconPath);
    out.u32(0);  // terminal block: no extra data
    return out.str();
}

}  // namespace qw
