// A stand-in for one card reader maker's library, built once per model (FAKE_<MODEL>): the same
// functions over a scripted card image, with failures to inject and a log of every call. On a
// serial port (LUMORA_CARD_PORT names its device file) the reader opens the device at the speed
// it was given, takes the card image from what arrives there and sends what it writes to it.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr int kMemory = 512;

// The whole state of the fake library, kept in one object so that a reset can replace it at a
// stroke.
struct Reader
{
    std::string log;
    // Names exactly as the functions pass them to fails(): "Open" for the stripe readers, without
    // the model's prefix, but "rf_init" in full.
    std::set<std::string> failing;
    unsigned char memory[kMemory] = {};
    // -1 while no port is open; load and store then work on memory alone.
    int device = -1;
};

Reader g;

// One space parts the entries and none leads the first, so two calls read "Open(3) Close".
void call(const std::string &entry) { g.log += (g.log.empty() ? "" : " ") + entry; }
bool fails(const char *entry) { return g.failing.count(entry) != 0; }
std::string num(long n) { return std::to_string(n); }
// Two upper-case digits a byte, so 0A FF gives "0AFF". The third char of b takes the closing zero
// snprintf writes.
[[maybe_unused]] std::string hex(const unsigned char *bytes, int n)
{
    std::string out;
    char b[3];
    for (int i = 0; i < n; ++i) {
        std::snprintf(b, sizeof b, "%02X", bytes[i]);
        out += b;
    }
    return out;
}

// B0 marks a speed outside this table. It must not reach the port, where B0 means hang up, so
// openDevice then leaves the speed as it found it.
speed_t speedOf(long baud)
{
    switch (baud) {
    case 9600: return B9600;
    case 19200: return B19200;
    case 115200: return B115200;
    default: return B0;
    }
}

// With the variable unset or empty the reader stays a plain memory image. A device that cannot be
// opened leaves g.device negative, which has the same effect, and the calling function still
// reports success.
void openDevice(long baud)
{
    const char *path = std::getenv("LUMORA_CARD_PORT");
    if (!path || !*path)
        return;
    // O_NOCTTY keeps the port from becoming the process's controlling terminal. O_NONBLOCK keeps
    // the open from waiting for a carrier; takeImage does its waiting in poll instead.
    g.device = ::open(path, O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (g.device < 0)
        return;
    termios t{};
    // Fails for a path that is not a terminal, which is then used without any line settings.
    if (tcgetattr(g.device, &t) == 0) {
        // Raw mode switches off echo, line buffering and newline translation, which would alter or
        // hold back the bytes of a card image.
        cfmakeraw(&t);
        if (speedOf(baud) != B0) {
            cfsetispeed(&t, speedOf(baud));
            cfsetospeed(&t, speedOf(baud));
        }
        tcsetattr(g.device, TCSANOW, &t);
    }
}

// Setting -1 makes a second call do nothing, as when a test resets after the reader has closed the
// port itself.
void closeDevice()
{
    if (g.device >= 0)
        ::close(g.device);
    g.device = -1;
}

// On a port the card image is what the reader sends; false when it says nothing.
bool takeImage()
{
    // Without a port the image the test set stays in use, and that counts as success.
    if (g.device < 0)
        return true;
    unsigned char in[kMemory];
    int got = 0;
    // Up to 300 ms for the first bytes, then a gap of 50 ms ends the image. Three bursts of 100
    // bytes, 20 ms apart, make one image of 300 bytes; a full 512 ends it without a further wait.
    int wait = 300;
    while (got < kMemory) {
        pollfd p{g.device, POLLIN, 0};
        if (::poll(&p, 1, wait) <= 0)
            break;
        const ssize_t n = ::read(g.device, in + got, std::size_t(kMemory - got));
        if (n <= 0)
            break;
        got += int(n);
        wait = 50;
    }
    // Silence leaves the former image in memory untouched.
    if (got == 0)
        return false;
    // Cleared first, so that a short image is not followed by the rest of the former one: after 10
    // bytes arrive, bytes 10 to 511 are zero.
    std::memset(g.memory, 0, sizeof g.memory);
    std::memcpy(g.memory, in, std::size_t(got));
    return true;
}

[[maybe_unused]] void store(int at, const void *bytes, int n)
{
    // A write outside the memory is dropped without a log entry. At 500, 12 bytes just fit (500 +
    // 12 = 512) and 13 do not.
    if (at < 0 || n < 0 || at + n > kMemory)
        return;
    std::memcpy(g.memory + at, bytes, std::size_t(n));
    // The port gets the bytes without their position, so a write at 64 looks there like one at 0.
    // A failed write shows only in the log; the calling function still returns success.
    if (g.device >= 0 && ::write(g.device, bytes, std::size_t(n)) < 0)
        call("device-write-failed");
}

// Returns 0 for success, as the vendor functions do, so they can pass it straight on. The range is
// tested before takeImage, so a bad range takes nothing from the port. On a port each load waits
// for a new image, and `at` counts from its start.
int load(int at, void *out, int n)
{
    if (at < 0 || n < 0 || at + n > kMemory || !takeImage())
        return 1;
    std::memcpy(out, g.memory + at, std::size_t(n));
    return 0;
}

// For functions that do nothing but log and succeed: 1 when the test made this entry fail,
// otherwise 0.
[[maybe_unused]] int result(const char *entry) { return fails(entry) ? 1 : 0; }

} // namespace

extern "C" {

// ---- the tests' controls ----

void fakeCardReset()
{
    // Before the assignment, which sets device to -1 and would lose the open descriptor.
    closeDevice();
    g = Reader();
}
// Changes only the n bytes given, so several calls can build up one image. A range outside the
// memory is ignored.
void fakeCardImage(const unsigned char *bytes, int at, int n)
{
    if (at >= 0 && n >= 0 && at + n <= kMemory)
        std::memcpy(g.memory + at, bytes, std::size_t(n));
}
// Stays in force for every later call of that entry until fakeCardReset.
void fakeCardFail(const char *entry) { g.failing.insert(entry); }
// Points into the live string: the next logged call or a reset may move or empty it, so copy the
// text before going on.
const char *fakeCardLog() { return g.log.c_str(); }
const unsigned char *fakeCardMemory() { return g.memory; }

#if defined(FAKE_HCE300) || defined(FAKE_YLE300)
#if defined(FAKE_HCE300)
// Both stripe models share the bodies below and differ in the prefix: STRIPE(Open) becomes
// HCE300_Open or YLE300_Open.
#define STRIPE(name) HCE300_##name
#else
#define STRIPE(name) YLE300_##name
#endif
int STRIPE(Open)(int port)
{
    call("Open(" + num(port) + ")");
    if (fails("Open"))
        return 1;
    // The stripe functions are given no speed, so 9600 is fixed here.
    openDevice(9600);
    return 0;
}
int STRIPE(Close)()
{
    call("Close");
    closeDevice();
    return 0;
}
int STRIPE(Reset)() { return 0; }
int STRIPE(Read)(int track, char *buffer)
{
    call("Read(" + num(track) + ")");
    if (fails("Read"))
        return 1;
    // The track is only logged: each one reads the same first 64 bytes. The buffer needs room for
    // 64, and no closing zero is added.
    return load(0, buffer, 64);
}
int STRIPE(Write)(int track, const char *data)
{
    call("Write(" + num(track) + "," + data + ")");
    if (fails("Write"))
        return 1;
    // The closing zero is stored too, so "123" takes four bytes and reads back as "123" even over
    // a longer older text. On a port that zero is sent as well.
    store(0, data, int(std::strlen(data)) + 1);
    return 0;
}
int STRIPE(GetLastStatus)() { return 0; }
int STRIPE(SetTrack2Density)(int v)
{
    call("SetTrack2Density(" + num(v) + ")");
    return 0;
}
int STRIPE(SetRecordFormat)(int v)
{
    call("SetRecordFormat(" + num(v) + ")");
    return 0;
}
int STRIPE(SetShowDialog)(int v)
{
    call("SetShowDialog(" + num(v) + ")");
    return 0;
}
int STRIPE(Break)() { return 0; }
int STRIPE(SetDeviceType)(int) { return 0; }
int STRIPE(GetDeviceType)() { return 0; }
int STRIPE(GetTrack2Density)() { return 0; }
#if !defined(FAKE_WITHOUT_LAST)
// Left out of a build with FAKE_WITHOUT_LAST, which yields a library with one function fewer.
int STRIPE(GetRecordFormat)() { return 0; }
#endif
#endif

#if defined(FAKE_YLE4442)
int auto_init(int port, long baud)
{
    call("auto_init(" + num(port) + "," + num(baud) + ")");
    // Here 0 means failure, because success returns a handle, 7. Most other functions return 0 for
    // success.
    if (fails("auto_init"))
        return 0;
    openDevice(baud);
    return 7;
}
int ic_exit(int handle)
{
    call("ic_exit(" + num(handle) + ")");
    closeDevice();
    return 0;
}
int get_status(int, short *state)
{
    call("get_status");
    *state = 1;
    return result("get_status");
}
int chk_4442(int)
{
    call("chk_4442");
    return result("chk_4442");
}
// n counts the bytes written, so asc must hold 2 * n digits: "FF01" with n = 2 gives FF 01.
int asc_hex(const unsigned char *asc, unsigned char *out, int n)
{
    call("asc_hex(" + std::string(reinterpret_cast<const char *>(asc), std::size_t(2 * n)) + ")");
    for (int i = 0; i < n; ++i) {
        // Starts at 0 for each pair, so a pair sscanf cannot read as hex gives 0 and not the value
        // before it.
        unsigned v = 0;
        std::sscanf(reinterpret_cast<const char *>(asc) + 2 * i, "%2x", &v);
        out[i] = static_cast<unsigned char>(v);
    }
    return 0;
}
// The code is logged but compared with nothing; only fakeCardFail("csc_4442") makes it refused.
int csc_4442(int, int n, unsigned char *code)
{
    call("csc_4442(" + num(n) + "," + hex(code, n) + ")");
    return result("csc_4442");
}
int srd_4442(int, int at, int n, unsigned char *out)
{
    call("srd_4442(" + num(at) + "," + num(n) + ")");
    return fails("srd_4442") ? 1 : load(at, out, n);
}
int swr_4442(int, int at, int n, unsigned char *data)
{
    call("swr_4442(" + num(at) + "," + num(n) + ")");
    if (fails("swr_4442"))
        return 1;
    store(at, data, n);
    return 0;
}
int dv_beep(int, unsigned int ms)
{
    call("dv_beep(" + num(ms) + ")");
    return 0;
}
int prd_4442() { return 0; }
int pwr_4442() { return 0; }
int wsc_4442() { return 0; }
int rsc_4442() { return 0; }
int rsct_4442() { return 0; }
int ic_init() { return 0; }
int cmp_dvsc() { return 0; }
int setsc_md() { return 0; }
int srd_dvsc() { return 0; }
int swr_dvsc() { return 0; }
int turn_off() { return 0; }
int turn_on() { return 0; }
int auto_pull() { return 0; }
int srd_ver() { return 0; }
int hex_asc() { return 0; }
int ic_encrypt() { return 0; }
int ic_decrypt() { return 0; }
#endif

#if defined(FAKE_URFR330)
int rf_init(int port, long baud)
{
    call("rf_init(" + num(port) + "," + num(baud) + ")");
    // As with auto_init, 0 is the failure and a nonzero handle, 9, the success.
    if (fails("rf_init"))
        return 0;
    openDevice(baud);
    return 9;
}
int rf_exit(int handle)
{
    call("rf_exit(" + num(handle) + ")");
    closeDevice();
    return 0;
}
int rf_get_status(int, unsigned char *status)
{
    call("rf_get_status");
    // status needs room for five bytes, and it is filled in even when the call is made to fail.
    std::strcpy(reinterpret_cast<char *>(status), "fake");
    return result("rf_get_status");
}
int rf_load_key_hex(int, int mode, int sector, const char *key)
{
    call("rf_load_key_hex(" + num(mode) + "," + num(sector) + "," + key + ")");
    return result("rf_load_key_hex");
}
int rf_card(int, int mode, unsigned long *serial)
{
    call("rf_card(" + num(mode) + ")");
    *serial = 1234;
    return result("rf_card");
}
int rf_authentication(int, int mode, int sector)
{
    call("rf_authentication(" + num(mode) + "," + num(sector) + ")");
    return result("rf_authentication");
}
int rf_read_hex(int, int block, char *out)
{
    call("rf_read_hex(" + num(block) + ")");
    // A block takes 32 characters, so block 4 starts at 128 and block 15 (480 + 32 = 512) is the
    // last that fits.
    if (fails("rf_read_hex") || load(block * 32, out, 32) != 0)
        return 1;
    // out therefore needs room for 33 characters; on failure it is left as it was.
    out[32] = '\0';
    return 0;
}
int rf_write_hex(int, int block, const char *data)
{
    call("rf_write_hex(" + num(block) + "," + data + ")");
    if (fails("rf_write_hex"))
        return 1;
    // Stores exactly 32 characters, without a closing zero, which would spill into the next block.
    // data must be at least that long, and zero-terminated for the log line above.
    store(block * 32, data, 32);
    return 0;
}
int rf_beep(int, unsigned int ms)
{
    call("rf_beep(" + num(ms) + ")");
    return 0;
}
#endif

#if defined(FAKE_SURE7AS)
int init_com(int port)
{
    call("init_com(" + num(port) + ")");
    // A failed open answers 4 in this library, where the other functions answer 1.
    if (fails("init_com"))
        return 4;
    openDevice(9600);
    return 0;
}
int close_com()
{
    call("close_com");
    closeDevice();
    return 0;
}
int sele_card(int kind)
{
    call("sele_card(" + num(kind) + ")");
    return 0;
}
int power_on()
{
    call("power_on");
    return result("power_on");
}
int power_off() { return 0; }
// n is only logged; the code goes into the log up to its closing zero.
int chk_sc(int zone, int n, const char *code)
{
    call("chk_sc(" + num(zone) + "," + num(n) + "," + code + ")");
    return result("chk_sc");
}
int rd_str(int zone, int at, int n, char *out)
{
    call("rd_str(" + num(zone) + "," + num(at) + "," + num(n) + ")");
    // The zone is only logged, so all zones share one memory. out gets n raw bytes and no closing
    // zero.
    return fails("rd_str") ? 1 : load(at, out, n);
}
int wr_str(int zone, int at, int n, const char *data)
{
    call("wr_str(" + num(zone) + "," + num(at) + "," + num(n) + ")");
    if (fails("wr_str"))
        return 1;
    store(at, data, n);
    return 0;
}
int rd_asc() { return 0; }
int wr_asc() { return 0; }
int wr_sc() { return 0; }
#endif

#if defined(FAKE_DKQ116D) || defined(FAKE_DKQA16D)
int Syn_OpenPort(int port)
{
    call("Syn_OpenPort(" + num(port) + ")");
    if (fails("Syn_OpenPort"))
        return 1;
    openDevice(9600);
    return 0;
}
int Syn_ClosePort(int port)
{
    call("Syn_ClosePort(" + num(port) + ")");
    closeDevice();
    return 0;
}
int Syn_StartFindIDCard(int port)
{
    call("Syn_StartFindIDCard(" + num(port) + ")");
    return 0;
}
int Syn_SelectIDCard(int port)
{
    call("Syn_SelectIDCard(" + num(port) + ")");
    return 0;
}
int Syn_ReadMsg(int port, int open, char *record)
{
    call("Syn_ReadMsg(" + num(port) + "," + num(open) + ")");
    // The record is the first 256 bytes of the image, copied as they are.
    return fails("Syn_ReadMsg") ? 1 : load(0, record, 256);
}
#if defined(FAKE_DKQ116D)
int Syn_SendSound(int kind)
{
    call("Syn_SendSound(" + num(kind) + ")");
    return 0;
}
int Syn_DelPhotoFile() { return 0; }
#else
// The answer is a port number, so 0 stands for not found.
int Syn_FindReader()
{
    call("Syn_FindReader");
    // The reader answers on port 4.
    return fails("Syn_FindReader") ? 0 : 4;
}
int Syn_SetMaxRFByte(int port, unsigned char bytes, int open)
{
    // num widens the byte to a long, so 80 is logged as "80" and not as the character P.
    call("Syn_SetMaxRFByte(" + num(port) + "," + num(bytes) + "," + num(open) + ")");
    return 0;
}
int Syn_SetSexType(int v)
{
    call("Syn_SetSexType(" + num(v) + ")");
    return 0;
}
int Syn_SetNationType(int v)
{
    call("Syn_SetNationType(" + num(v) + ")");
    return 0;
}
int Syn_SetBornType(int v)
{
    call("Syn_SetBornType(" + num(v) + ")");
    return 0;
}
int Syn_SetUserLifeBType(int v)
{
    call("Syn_SetUserLifeBType(" + num(v) + ")");
    return 0;
}
int Syn_SetUserLifeEType(int v, int w)
{
    call("Syn_SetUserLifeEType(" + num(v) + "," + num(w) + ")");
    return 0;
}
int Syn_GetCOMBaud() { return 0; }
int Syn_SetCOMBaud() { return 0; }
int Syn_ResetSAM() { return 0; }
int Syn_GetSAMStatus() { return 0; }
int Syn_GetSAMID() { return 0; }
int Syn_GetSAMIDToStr() { return 0; }
int Syn_ReadBaseMsg() { return 0; }
int Syn_ReadIINSNDN() { return 0; }
int Syn_ReadIINSNDNToASCII() { return 0; }
int Syn_ReadBaseMsgToFile() { return 0; }
int Syn_ReadNewAppMsg() { return 0; }
int Syn_GetBmp() { return 0; }
int Syn_SetPhotoPath() { return 0; }
int Syn_SetPhotoType() { return 0; }
int Syn_SetPhotoName() { return 0; }
#endif
#endif

#if defined(FAKE_JBC2900)
// The port is a name here and is only logged; the device opened is still the one LUMORA_CARD_PORT
// names.
int Open_ComX(const char *port, int baud)
{
    call("Open_ComX(" + std::string(port) + "," + num(baud) + ")");
    if (fails("Open_ComX"))
        return 1;
    openDevice(baud);
    return 0;
}
int Close_ComX()
{
    call("Close_ComX");
    closeDevice();
    return 0;
}
int SearchAR(int device)
{
    call("SearchAR(" + num(device) + ")");
    // The clock answers as device 2.
    return !fails("SearchAR") && device == 2 ? 0 : 1;
}
int SetMode(int device, int mode)
{
    call("SetMode(" + num(device) + "," + num(mode) + ")");
    return 0;
}
// The card memory is not changed, so the log is where a test sees what was registered. The texts
// must be zero-terminated.
int WriteCardIDRegister(int device, const char *card, const char *clock, const char *pwd, const char *flag, int n)
{
    call("WriteCardIDRegister(" + num(device) + "," + card + "," + clock + "," + pwd + "," + flag + "," + num(n) + ")");
    return result("WriteCardIDRegister");
}
int ReadRamOne(int device, char *record)
{
    call("ReadRamOne(" + num(device) + ")");
    // 251 characters and the closing zero, so record needs room for 252.
    if (fails("ReadRamOne") || load(0, record, 251) != 0)
        return 1;
    record[251] = '\0';
    return 0;
}
int StorageMode(int device, int mode)
{
    call("StorageMode(" + num(device) + "," + num(mode) + ")");
    return 0;
}
// Leaves the memory as it is: without a port, ReadRamOne gives the same record afterwards.
int ClearRam(int device)
{
    call("ClearRam(" + num(device) + ")");
    return result("ClearRam");
}
int SetMasterCard() { return 0; }
int ReadMasterCard() { return 0; }
#endif

} // extern "C"
