/*
 * Turns the text of an update manifest into an UpdateManifest and back. On the way in, bytes
 * loaded under a size limit are split at the last signature line, the part before it is hashed and
 * checked against the public key, and only then is that part walked line by line in a fixed order:
 * heading, product, version, files. A refusal at any stage leaves the caller's manifest empty. On
 * the way out, the body is built first, its digest is signed elsewhere, and the signature line is
 * then appended to those same bytes.
 */
#include "engine/update_manifest.h"

#include <windows.h>

#include <cstdio>
#include <cstring>

#include "engine/code_page.h"
#include "engine/text_format.h"
#include "engine/unique_handle.h"

namespace {

constexpr char kFirstLine[] = "Velmora update manifest 1";
constexpr char kSignatureLine[] = "signature ";
// Well above what a valid line needs: "file " (5), a size of 20 digits, a blank, 64 hex digits, a
// blank and a name of 127 bytes make 218.
constexpr size_t kLongestLine = 512;

// The first byte of a two-byte Shift-JIS character. The gap from 0xA0 to 0xDF holds the
// single-byte katakana, which must not swallow the byte after them.
bool isLeadByte(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }
bool isTrailByte(unsigned char c) { return (c >= 0x40 && c <= 0x7E) || (c >= 0x80 && c <= 0xFC); }

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The text must be exactly two digits for each byte, in either case. On false, out may already be
// partly written.
bool readHex(const char* text, size_t length, uint8_t* out, size_t size) {
    if (length != 2 * size) return false;
    for (size_t i = 0; i < size; ++i) {
        const int high = hexValue(text[2 * i]);
        const int low = hexValue(text[2 * i + 1]);
        if (high < 0 || low < 0) return false;
        out[i] = static_cast<uint8_t>(high * 16 + low);
    }
    return true;
}

void writeHex(std::string& out, const uint8_t* bytes, size_t size) {
    static const char digits[] = "0123456789abcdef";
    for (size_t i = 0; i < size; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
}

// "0" or digits without a leading zero, within 64 bits.
bool readSize(const std::string& text, uint64_t* out) {
    // 20 digits is the length of the largest 64-bit value, 18446744073709551615.
    if (text.empty() || text.size() > 20 || (text.size() > 1 && text[0] == '0')) return false;
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        const uint64_t digit = static_cast<uint64_t>(c - '0');
        // Tested before the multiplication, which would wrap silently. With value
        // 1844674407370955161, a next digit of 5 still passes and gives the largest value; a 6
        // lowers the limit to 1844674407370955160 and is refused.
        if (value > (UINT64_MAX - digit) / 10) return false;
        value = value * 10 + digit;
    }
    *out = value;
    return true;
}

// Printable single bytes only: the product's name and a version.
bool isPlainText(const std::string& text) {
    // At most 63 bytes, so that the copy into the manifest's fixed field keeps its terminator and
    // loses nothing.
    if (text.empty() || text.size() >= kManifestTextCapacity) return false;
    for (unsigned char c : text) {
        if (c < 0x21 || c > 0x7E) return false;
    }
    return true;
}

char foldedByte(unsigned char c) { return static_cast<char>(c == '\\' ? '/' : (c >= 'a' && c <= 'z') ? c - 32 : c); }

// Two names the file system takes for the same file: either separator, case folded as the
// system folds names (ordinal, on UTF-16), so that full-width Latin letters fold too. A
// name that is no Shift-JIS is the same only as its own bytes.
bool sameName(const char* a, const char* b) {
    wchar_t wideA[kManifestNameCapacity];
    wchar_t wideB[kManifestNameCapacity];
    if (!toWide(wideA, kManifestNameCapacity, a) || !toWide(wideB, kManifestNameCapacity, b)) {
        return std::strcmp(a, b) == 0;
    }
    // Separators are unified only after the conversion: in Shift-JIS the byte of a backslash can
    // also be the second half of a character.
    for (wchar_t* name : {wideA, wideB}) {
        for (wchar_t* at = name; *at; ++at) {
            if (*at == L'\\') *at = L'/';
        }
    }
    // A failed comparison returns 0, which is not CSTR_EQUAL, so it counts as two different names.
    return CompareStringOrdinal(wideA, -1, wideB, -1, TRUE) == CSTR_EQUAL;
}

bool isDeviceName(const char* part, size_t length) {
    // The device is named by what stands before the first dot, blanks after it ignored.
    size_t base = 0;
    while (base < length && part[base] != '.') ++base;
    while (base > 0 && part[base - 1] == ' ') --base;
    // Seven characters and a terminator, enough for the longest device, "CONOUT$"; a longer base
    // cannot be one. The zero fill ends the string for strcmp.
    char upper[8] = {};
    if (base == 0 || base >= sizeof upper) return false;
    for (size_t i = 0; i < base; ++i) upper[i] = foldedByte(static_cast<unsigned char>(part[i]));
    static const char* const devices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$", "CLOCK$"};
    for (const char* device : devices) {
        if (std::strcmp(upper, device) == 0) return true;
    }
    // "lpt1.log" has the base "LPT1" and is refused, while "COM10" has a base of five characters
    // and passes.
    return base == 4 && (std::strncmp(upper, "COM", 3) == 0 || std::strncmp(upper, "LPT", 3) == 0) &&
           upper[3] >= '0' && upper[3] <= '9';
}

bool isSafePart(const char* part, size_t length) {
    if (length == 0) return false;  // a leading "/", "//" or a trailing "/"
    if (part[length - 1] == '.' || part[length - 1] == ' ') return false;  // ".", ".." and aliases Windows trims
    return !isDeviceName(part, length);
}

}  // namespace

// A linear search; the pointer leads into files and is no longer valid once that vector grows.
// parseManifest calls this for every file line it adds, so a full manifest of 4096 files costs
// about 8.4 million name comparisons.
const ManifestFile* UpdateManifest::find(const char* name) const {
    for (const ManifestFile& file : files) {
        if (sameName(file.name, name)) return &file;
    }
    return nullptr;
}

bool isSafeManifestName(const char* name) {
    const size_t length = std::strlen(name);
    if (length == 0 || length >= kManifestNameCapacity) return false;
    const char* part = name;
    for (size_t i = 0; i < length; ++i) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        // A two-byte character is stepped over whole. Its second byte may equal a backslash or
        // "|", which the checks below would wrongly refuse; it can never equal "/", a dot or a
        // blank, as it starts at 0x40.
        if (isLeadByte(c)) {
            if (i + 1 >= length || !isTrailByte(static_cast<unsigned char>(name[i + 1]))) return false;
            ++i;
            continue;
        }
        if (c < 0x20 || c == 0x7F || c == 0x80 || c == 0xA0 || c >= 0xFD) return false;
        // A backslash, a colon (a drive, a stream) and what Windows refuses in a name.
        if (std::strchr("\\:*?\"<>|", static_cast<char>(c))) return false;
        if (c == '/') {
            // Each folder is checked when its "/" is reached, the last part after the loop:
            // "movie/movie01.mpg" is tested as "movie" and then "movie01.mpg".
            if (!isSafePart(part, static_cast<size_t>(name + i - part))) return false;
            part = name + i + 1;
        }
    }
    return isSafePart(part, static_cast<size_t>(name + length - part));
}

// Needs exactly four numbers and nothing after them. Leading zeros pass within five digits, so
// "00001" reads as 1. On false, parts may be partly filled.
bool parseVersion(const char* text, uint16_t parts[4]) {
    const char* at = text;
    for (int i = 0; i < 4; ++i) {
        if (*at < '0' || *at > '9') return false;
        unsigned value = 0;
        int digits = 0;
        while (*at >= '0' && *at <= '9') {
            value = value * 10 + static_cast<unsigned>(*at++ - '0');
            // Checked at each digit, so value never grows past six digits and cannot overflow:
            // 65535 passes, 65536 does not.
            if (++digits > 5 || value > 65535) return false;
        }
        parts[i] = static_cast<uint16_t>(value);
        if (i < 3 && *at++ != '.') return false;
    }
    return *at == '\0';
}

int compareVersions(const uint16_t a[4], const uint16_t b[4]) {
    for (int i = 0; i < 4; ++i) {
        if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    }
    return 0;
}

ManifestReading parseManifest(const std::string& bytes, const uint8_t* publicKey, size_t publicKeySize,
                              UpdateManifest& out, std::string* why) {
    out = UpdateManifest();
    if (bytes.size() > kManifestLargest) return ManifestReading::Unreadable;
    // The signature first: the last line, over every byte before it.
    const size_t mark = bytes.rfind(std::string("\n") + kSignatureLine);
    if (mark == std::string::npos) return ManifestReading::NotSigned;
    // The line break before the signature line belongs to the signed bytes. Leaving it out would
    // change the digest, and the line loop below relies on the body ending with one.
    const std::string body = bytes.substr(0, mark + 1);
    size_t signatureEnd = bytes.size();
    // The signature line may end in CRLF, in LF or with the file itself; anything else left over
    // makes the hex length wrong.
    if (signatureEnd > 0 && bytes[signatureEnd - 1] == '\n') --signatureEnd;
    if (signatureEnd > 0 && bytes[signatureEnd - 1] == '\r') --signatureEnd;
    const size_t signatureStart = mark + 1 + std::strlen(kSignatureLine);
    uint8_t signature[kSignatureSize];
    uint8_t digest[kSha256Size];
    // The order matters: the first test keeps the subtraction from wrapping, and the digest must
    // exist before it is verified. Bad hex, a failed hash and a wrong signature all give the same
    // answer.
    if (signatureEnd < signatureStart ||
        !readHex(bytes.data() + signatureStart, signatureEnd - signatureStart, signature, sizeof signature) ||
        !sha256Of(body.data(), body.size(), digest) ||
        !verifyDigest(publicKey, publicKeySize, digest, signature, sizeof signature)) {
        return ManifestReading::NotSigned;
    }

    // Only now is what it says read.
    size_t at = 0;
    size_t lineNumber = 0;
    bool haveProduct = false;
    bool haveVersion = false;
    // Every refusal after the signature goes through here, so the entries gathered so far are
    // dropped and no caller sees half a manifest. why is written only here.
    auto refuse = [&](const char* reason) {
        if (why) {
            char text[128];
            formatText(text, sizeof text, "line %u: %s", static_cast<unsigned>(lineNumber), reason);
            *why = text;
        }
        out = UpdateManifest();
        return ManifestReading::Malformed;
    };
    while (at < body.size()) {
        ++lineNumber;
        const size_t end = body.find('\n', at);  // the body ends with one
        std::string line = body.substr(at, end - at);
        at = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.size() > kLongestLine) return refuse("too long");
        // The checks below hand the line on as a C string, which would end at a zero byte and
        // leave the rest of a name unexamined.
        if (line.find('\0') != std::string::npos || line.find('\r') != std::string::npos) {
            return refuse("a control character");
        }
        if (lineNumber == 1) {
            if (line != kFirstLine) return refuse("not a manifest of this program");
            continue;
        }
        if (!haveProduct) {
            // The prefix is compared first because substr(8) throws on a line shorter than 8; such
            // a line already fails the comparison.
            if (line.compare(0, 8, "product ") != 0 || !isPlainText(line.substr(8))) return refuse("no product");
            copyText(out.product, sizeof out.product, line.c_str() + 8);
            haveProduct = true;
            continue;
        }
        if (!haveVersion) {
            uint16_t parts[4];
            if (line.compare(0, 8, "version ") != 0) return refuse("no version");
            const std::string version = line.substr(8);
            // "none" leaves out.version empty, as the reset at the start made it; manifestBody
            // writes an empty version back as "none".
            if (version != "none") {
                if (!parseVersion(version.c_str(), parts)) return refuse("a version that is not a.b.c.d");
                copyText(out.version, sizeof out.version, version.c_str());
            }
            haveVersion = true;
            continue;
        }
        if (line.compare(0, 5, "file ") != 0) return refuse("not a file line");
        const size_t sizeEnd = line.find(' ', 5);
        if (sizeEnd == std::string::npos) return refuse("a file line without its digest");
        // In "file 2048 ..." the blank after the size is at 9, the digest fills 10 to 73, hashEnd
        // is 74 and the name starts at 75. The name runs to the end of the line, so it may contain
        // blanks.
        const size_t hashEnd = sizeEnd + 1 + 2 * kSha256Size;
        if (hashEnd >= line.size() || line[hashEnd] != ' ') return refuse("a file line without its name");
        if (out.files.size() >= kManifestMostFiles) return refuse("more files than an update may have");
        ManifestFile file = {};
        const std::string name = line.substr(hashEnd + 1);
        if (!readSize(line.substr(5, sizeEnd - 5), &file.size)) return refuse("a size that is not a number");
        if (!readHex(line.data() + sizeEnd + 1, 2 * kSha256Size, file.sha256, sizeof file.sha256)) {
            return refuse("a digest that is not 64 hex digits");
        }
        // Also bounds the name to 127 bytes, so the copy below is never cut.
        if (!isSafeManifestName(name.c_str())) return refuse("a name outside the update's folder");
        if (out.find(name.c_str())) return refuse("a name listed twice");
        copyText(file.name, sizeof file.name, name.c_str());
        out.files.push_back(file);
    }
    // A version is only read after a product, so this one flag covers both. A manifest without
    // file lines is accepted.
    if (!haveVersion) return refuse("the manifest ends early");
    return ManifestReading::Accepted;
}

ManifestReading readManifest(const wchar_t* path, const uint8_t* publicKey, size_t publicKeySize,
                             UpdateManifest& out, std::string* why) {
    out = UpdateManifest();
    UniqueHandle file(CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    LARGE_INTEGER size = {};
    // The limit is checked before the buffer is allocated, which also keeps the casts to size_t
    // and DWORD below from losing bits.
    if (!file || !GetFileSizeEx(file.get(), &size) || size.QuadPart > static_cast<LONGLONG>(kManifestLargest)) {
        return ManifestReading::Unreadable;
    }
    // One byte more than the size said: a file that grows meanwhile is not taken short.
    std::string bytes(static_cast<size_t>(size.QuadPart) + 1, '\0');
    DWORD got = 0;
    if (!ReadFile(file.get(), &bytes[0], static_cast<DWORD>(bytes.size()), &got, nullptr) ||
        got != static_cast<DWORD>(size.QuadPart)) {
        return ManifestReading::Unreadable;
    }
    // Drops the spare byte, which would otherwise be counted as part of the signature's hex
    // digits.
    bytes.resize(got);
    return parseManifest(bytes, publicKey, publicKeySize, out, why);
}

// Writes the fields as they are, without checking names or limits; a bad entry shows only when
// parseManifest refuses it. The digest to sign is taken over exactly these bytes.
std::string manifestBody(const UpdateManifest& manifest) {
    std::string body = std::string(kFirstLine) + "\r\n";
    body += std::string("product ") + manifest.product + "\r\n";
    body += std::string("version ") + (manifest.version[0] ? manifest.version : "none") + "\r\n";
    for (const ManifestFile& file : manifest.files) {
        char size[24];
        std::snprintf(size, sizeof size, "%llu", static_cast<unsigned long long>(file.size));
        body += std::string("file ") + size + " ";
        writeHex(body, file.sha256, sizeof file.sha256);
        body += std::string(" ") + file.name + "\r\n";
    }
    return body;
}

// The body must be the very bytes that were signed and must end in a line break, since
// parseManifest looks for the signature only at the start of a line.
std::string signedManifest(const std::string& body, const uint8_t signature[kSignatureSize]) {
    std::string text = body + kSignatureLine;
    writeHex(text, signature, kSignatureSize);
    return text + "\r\n";
}
