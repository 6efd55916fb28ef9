/*
 * Builds ZIP archives in memory for test fixtures, with optional PKZIP classic encryption driven
 * by a table-based CRC step, and adds file helpers and two scoped guards. BuildZip writes each
 * entry's local header and data into one string while it collects central directory records in
 * another. It then appends the directory and an end record whose offsets point back into the first
 * string. TSandbox and TEnvVar change process-wide state (the current directory and the
 * environment) on construction and restore it on destruction, so each must live within one test.
 */
#include "tests/support/AppTestSupport.h"
#include "platform/Path.h"
#include "tests/support/TempDir.h"
#include "tests/support/ZipBuilder.h"

#include <zlib.h>

#include <array>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace za::test {

namespace {

// The table is built once, on first use, with eight shift-and-xor rounds for each byte value.
const std::array<uint32_t, 256>& CrcTable() {
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k) {
                c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            }
            t[i] = c;
        }
        return t;
    }();
    return table;
}

// One step of a reflected CRC with no initial or final inversion, because the encryption keys pass
// their raw state through it.
uint32_t CrcByte(uint32_t crc, uint8_t b) {
    return CrcTable()[(crc ^ b) & 0xFF] ^ (crc >> 8);
}

// PKZIP classic ("traditional") encryption.
class TZipCrypto {
public:
    // Each password byte advances the keys from their fixed start values, just as a plain byte
    // does in Encrypt.
    explicit TZipCrypto(const std::string& password) {
        for (unsigned char c : password) {
            Update(c);
        }
    }
    // The keystream byte depends only on the low 16 bits of FKey2, with bit 1 forced on. The keys
    // then advance on the plain byte, so a reader must decrypt the bytes in the same order to stay
    // in step.
    uint8_t Encrypt(uint8_t plain) {
        const uint32_t temp = (FKey2 | 2) & 0xFFFF;
        const uint8_t cipher = plain ^ static_cast<uint8_t>((temp * (temp ^ 1)) >> 8);
        Update(plain);
        return cipher;
    }

private:
    void Update(uint8_t c) {
        FKey0 = CrcByte(FKey0, c);
        FKey1 = (FKey1 + (FKey0 & 0xFF)) * 134775813u + 1;
        FKey2 = CrcByte(FKey2, static_cast<uint8_t>(FKey1 >> 24));
    }
    uint32_t FKey0 = 0x12345678u;
    uint32_t FKey1 = 0x23456789u;
    uint32_t FKey2 = 0x34567890u;
};

// Little-endian: Put16(s, 0x1234) appends 0x34 and then 0x12, and Put32 writes its low half first.
void Put16(std::string& s, uint32_t v) {
    s.push_back(static_cast<char>(v & 0xFF));
    s.push_back(static_cast<char>((v >> 8) & 0xFF));
}
void Put32(std::string& s, uint32_t v) {
    Put16(s, v & 0xFFFF);
    Put16(s, v >> 16);
}

// 1 September 2018, 12:00:00 as MS-DOS date and time.
constexpr uint16_t kDosDate = ((2018 - 1980) << 9) | (9 << 5) | 1;
// Hours fill the top five bits of a DOS time, so noon is 12 << 11 = 24576, with minutes and
// two-second units zero.
constexpr uint16_t kDosTime = 12 << 11;

} // namespace

std::string BuildZip(const std::vector<TFixtureEntry>& entries) {
    std::string zip;
    std::string central;
    // Shared by all entries, so each encrypted entry gets different header bytes while the whole
    // archive stays the same from run to run.
    uint32_t seed = 0x5EED1234u;
    for (const TFixtureEntry& e : entries) {
        const bool folder = !e.Name.empty() && e.Name.back() == '/';
        // The xor touches only the low three bytes, so the high byte used below as the password
        // check stays right and a wrong CRC still passes the password check.
        const uint32_t crc = Crc32(e.Data) ^ (e.WrongCrc ? 0x00A5A5A5u : 0u);
        std::string payload = e.Deflate ? DeflateRaw(e.Data, Z_BEST_COMPRESSION) : e.Data;
        const uint16_t flags = e.Password ? 1 : 0;
        if (e.Password) {
            TZipCrypto crypto(*e.Password);
            std::string sealed;
            // A linear congruential step yields eleven bytes that open the twelve-byte encryption
            // header; the stored size below counts all twelve.
            for (int i = 0; i < 11; ++i) {
                seed = seed * 1103515245u + 12345u;
                sealed.push_back(
                    static_cast<char>(crypto.Encrypt(static_cast<uint8_t>(seed >> 16))));
            }
            // The last header byte is the CRC's high byte: the password check.
            sealed.push_back(static_cast<char>(crypto.Encrypt(static_cast<uint8_t>(crc >> 24))));
            for (unsigned char c : payload) {
                sealed.push_back(static_cast<char>(crypto.Encrypt(c)));
            }
            payload = sealed;
        }
        const uint16_t method = e.Deflate ? 8 : 0;
        const uint32_t offset = static_cast<uint32_t>(zip.size());

        // Local header: version 20, flags with bit 0 marking encryption, method 8 (deflate) or 0
        // (stored), CRC, stored size, plain size, name length and no extra field.
        Put32(zip, 0x04034b50u);
        Put16(zip, 20);
        Put16(zip, flags);
        Put16(zip, method);
        Put16(zip, kDosTime);
        Put16(zip, kDosDate);
        Put32(zip, crc);
        Put32(zip, static_cast<uint32_t>(payload.size()));
        Put32(zip, static_cast<uint32_t>(e.Data.size()));
        Put16(zip, static_cast<uint32_t>(e.Name.size()));
        Put16(zip, 0);
        zip += e.Name;
        zip += payload;

        Put32(central, 0x02014b50u);
        Put16(central, 20);
        Put16(central, 20);
        Put16(central, flags);
        Put16(central, method);
        Put16(central, kDosTime);
        Put16(central, kDosDate);
        Put32(central, crc);
        Put32(central, static_cast<uint32_t>(payload.size()));
        Put32(central, static_cast<uint32_t>(e.Data.size()));
        Put16(central, static_cast<uint32_t>(e.Name.size()));
        Put16(central, 0); // extra
        Put16(central, 0); // comment
        Put16(central, 0); // disk
        Put16(central, 0); // internal attributes
        // DOS attribute 0x10 marks a folder and 0x20 an ordinary file.
        Put32(central, folder ? 0x10u : 0x20u);
        Put32(central, offset);
        central += e.Name;
    }
    // Taken before the directory is appended, because the end record must point at its start.
    const uint32_t centralOffset = static_cast<uint32_t>(zip.size());
    zip += central;
    Put32(zip, 0x06054b50u);
    Put16(zip, 0);
    Put16(zip, 0);
    Put16(zip, static_cast<uint32_t>(entries.size()));
    Put16(zip, static_cast<uint32_t>(entries.size()));
    Put32(zip, static_cast<uint32_t>(central.size()));
    Put32(zip, centralOffset);
    Put16(zip, 0);
    return zip;
}

// Missing parent folders are created first, and a failed write throws rather than leaving a short
// fixture.
void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
    if (!path.parent_path().empty()) {
        std::filesystem::create_directories(path.parent_path());
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

TSandbox::TSandbox() : FPrevious(std::filesystem::current_path()) {
    FRoot = MakeTempFolder("za-app-");
    std::filesystem::current_path(FRoot);
}

// Each call takes an error_code, so the destructor never throws. The previous directory is
// restored first, because Windows cannot delete a folder that is the current directory.
TSandbox::~TSandbox() {
    std::error_code ec;
    std::filesystem::current_path(FPrevious, ec);
    // Read-only files and folders are made writable first.
    for (auto it = std::filesystem::recursive_directory_iterator(FRoot, ec);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        // Adding owner_all, rather than setting it, lets remove_all delete entries that a test
        // made read-only.
        std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
    }
    std::filesystem::remove_all(FRoot, ec);
}

namespace {

// Sets or removes a variable of the process environment (where the platform
// layer reads it too).
void PutEnv(const std::string& name, const std::optional<std::string>& value) {
#ifdef _WIN32
    // An empty value removes the variable here; the engine never sets one.
    _putenv_s(name.c_str(), value ? value->c_str() : "");
#else
    if (value) {
        setenv(name.c_str(), value->c_str(), 1);
    } else {
        unsetenv(name.c_str());
    }
#endif
}

} // namespace

TEnvVar::TEnvVar(std::string name, const std::optional<std::string>& value)
    : FName(std::move(name)) {
    // The value is copied before PutEnv can invalidate the pointer. An unset variable leaves FOld
    // empty, so the destructor removes the variable again.
    if (const char* old = std::getenv(FName.c_str())) {
        FOld = old;
    }
    PutEnv(FName, value);
}

TEnvVar::~TEnvVar() {
    PutEnv(FName, FOld);
}

} // namespace za::test
