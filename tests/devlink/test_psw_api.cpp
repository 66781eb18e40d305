// The PSW functions of libdevlink.so through dlopen/dlsym only, as an
// outside caller uses them: argument and state rules without a device, and
// the whole life of a handle against a real agent serving the demo device
// on 127.0.0.1:161 inside a namespace of the test's own.
#include <cxxabi.h>
#include <elf.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "devlink_library.h"
#include "netns_test.h"
#include "snmp_agent.h"
#include "snmp_wire.h"
#include "temp_root.h"

namespace {

using devlink_test::Devlink;
using morva::test::NetNamespace;
using morva::test::SnmpAgent;
using morva::test::SnmpAgentOptions;

// The loopback address that with_agent puts the agent on, at port 161. Discovery by address is
// also expected to report exactly this text back.
constexpr const char* kAgent = "127.0.0.1";
// Job id that the demo device's only job reports. It is also passed to PSWCancelJob in the
// no-device table, where the handle and state checks must reject it before any device is reached.
constexpr const char* kFirstJobId = "JB000001";

// Defined symbols of the library's dynamic symbol table, demangled.
std::set<std::string> exported_symbols(const std::string& path) {
  // A file that cannot be opened reads as empty, so the size check below returns an empty set
  // instead of failing.
  std::ifstream in(path, std::ios::binary);
  std::vector<char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::set<std::string> names;
  if (file.size() < sizeof(Elf64_Ehdr)) return names;
  Elf64_Ehdr eh;
  // Copies the header into an aligned local rather than pointing into the byte buffer, and reads
  // it as a 64-bit ELF header.
  std::memcpy(&eh, file.data(), sizeof eh);
  // Gives up when there is no section table, when the entry size is not that of Elf64_Shdr, or
  // when the table would run past the end of the file. e_shnum is widened to size_t before the
  // multiply.
  if (eh.e_shoff == 0 || eh.e_shentsize != sizeof(Elf64_Shdr) ||
      eh.e_shoff + std::size_t{eh.e_shnum} * sizeof(Elf64_Shdr) > file.size())
    return names;
  std::vector<Elf64_Shdr> sections(eh.e_shnum);
  std::memcpy(sections.data(), file.data() + eh.e_shoff, sections.size() * sizeof(Elf64_Shdr));
  for (const Elf64_Shdr& s : sections) {
    // Only SHT_DYNSYM sections are read, the table the dynamic loader and dlsym use. sh_link names
    // their string table and is skipped when it is out of range.
    if (s.sh_type != SHT_DYNSYM || s.sh_link >= sections.size()) continue;
    const Elf64_Shdr& strtab = sections[s.sh_link];
    // Both the symbol table and its string table must lie wholly inside the file before any entry
    // is copied out.
    if (s.sh_offset + s.sh_size > file.size() || strtab.sh_offset + strtab.sh_size > file.size()) continue;
    // The bound drops a trailing partial entry instead of reading past the section.
    for (std::size_t off = 0; off + sizeof(Elf64_Sym) <= s.sh_size; off += sizeof(Elf64_Sym)) {
      Elf64_Sym sym;
      std::memcpy(&sym, file.data() + s.sh_offset + off, sizeof sym);
      const unsigned bind = ELF64_ST_BIND(sym.st_info);
      // Undefined entries are skipped: imports, and the null symbol at index 0. So are locals.
      // What remains is what the library itself defines and exports, global or weak.
      if (sym.st_shndx == SHN_UNDEF || (bind != STB_GLOBAL && bind != STB_WEAK) || sym.st_name >= strtab.sh_size)
        continue;
      const char* raw = file.data() + strtab.sh_offset + sym.st_name;
      // strnlen is bounded by the rest of the string table, so a name without a terminator ends at
      // the table's end.
      const std::string name(raw, strnlen(raw, strtab.sh_size - sym.st_name));
      int status = 0;
      // Plain C names such as the PSW functions fail to demangle (status is not 0), and the raw
      // name is kept. Mangled C++ names are stored in the demangler's spelling, which the tests
      // below compare against.
      char* demangled = abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status);
      names.insert(status == 0 && demangled ? demangled : name);
      // The demangler's result is malloc'd. free(nullptr) on a failed demangle does nothing.
      std::free(demangled);
    }
  }
  return names;
}

// root_ is declared before d_, so it is constructed before the library wrapper and destroyed after
// it.
class PswApi : public ::testing::Test {
 protected:
  morva::test::TempRoot root_;
  Devlink d_;
};

// Tests that need a real agent. They skip, rather than fail, when the SNMP tools or network
// namespaces are not available.
class PswDevice : public PswApi {
 protected:
  void SetUp() override {
    // snmp_environment_missing returns a non-empty reason when the environment cannot run an
    // agent, and that reason becomes the skip message.
    if (auto why = morva::test::snmp_environment_missing(); !why.empty()) GTEST_SKIP() << why;
    MORVA_SKIP_WITHOUT_NETNS();
  }

  // Runs the body with the demo device (plus fixture_text) on 127.0.0.1:161
  // and a fresh handle.
  void with_agent(const std::string& fixture_text, const std::function<void(SnmpAgent&, PSWHANDLE)>& body,
                  const std::string& read_community = morva::test::kReadCommunity) {
    morva::test::run_in_netns([&](NetNamespace&) {
      SnmpAgentOptions o;
      o.port = 161;
      o.fixture_text = fixture_text;
      o.read_community = read_community;
      // The agent is a local made before the handle. PSWUnInit at the end therefore runs while the
      // agent still serves.
      SnmpAgent agent(o);
      PSWHANDLE h = nullptr;
      // A failure here returns from the namespace lambda, so neither the body nor PSWUnInit runs.
      ASSERT_EQ(d_.PSWInit(&h), 0);
      // A fatal assertion inside body returns only from body, so the handle is still released on
      // the next line.
      body(agent, h);
      d_.PSWUnInit(h);
    });
  }
};

}  // namespace

TEST_F(PswApi, ExportsExactlyThePswFunctionsAndTheOptionClasses) {
  // Reads the library's own file, not the process image, so only what the library itself exports
  // counts.
  const std::set<std::string> names = exported_symbols(devlink_test::library_path());
  // An empty set means the ELF could not be read. Without this stop, every check below would pass
  // or fail for the wrong reason.
  ASSERT_FALSE(names.empty());
  std::set<std::string> psw;
// DEVLINK_FUNCTIONS applies the macro to each function name. Stringizing collects the exact C
// names the wrapper resolves with dlsym.
#define DEVLINK_NAME(name) psw.insert(#name);
  DEVLINK_FUNCTIONS(DEVLINK_NAME)
#undef DEVLINK_NAME
  ASSERT_EQ(psw.size(), 38u);
  for (const std::string& n : psw) EXPECT_TRUE(names.count(n)) << n;
  const std::string classes[] = {"CPSWDevCommOption", "CPSWRustmossOption"};
  for (const std::string& c : classes) {
    // These prefixes are how the demangler spells a class's virtual table and RTTI symbols, for
    // example "typeinfo for CPSWDevCommOption".
    for (const char* what : {"vtable for ", "typeinfo for ", "typeinfo name for "})
      EXPECT_TRUE(names.count(what + c)) << what << c;
    // Default constructor, copy constructor, destructor and copy assignment, spelled as the
    // demangler prints them (type then "const&").
    for (const std::string& member : {c + "::" + c + "()", c + "::" + c + "(" + c + " const&)",
                                      c + "::~" + c + "()", c + "::operator=(" + c + " const&)"})
      EXPECT_TRUE(names.count(member)) << member;
  }
  EXPECT_TRUE(names.count("CPSWDevCommOption::refresh_options()"));
  EXPECT_TRUE(names.count("CPSWDevCommOption::destroy()"));
  EXPECT_TRUE(names.count("CPSWDevCommOption::parse_version_value()"));
  EXPECT_TRUE(names.count("CPSWRustmossOption::is_supported_OID(char const*)"));
  EXPECT_TRUE(names.count("CPSWRustmossOption::is_supported_device()"));
  EXPECT_TRUE(names.count("CPSWRustmossOption::get_option(char const*, unsigned long*, int) const"));
  // Nothing else: no engine internals, no helpers of the static libraries.
  for (const std::string& n : names) {
    bool allowed = psw.count(n) > 0;
    for (const std::string& c : classes) {
      // rfind with position 0 is a prefix test, so any member of the class passes, whatever its
      // parameters.
      allowed = allowed || n.rfind(c + "::", 0) == 0;
      for (const char* what : {"vtable for ", "typeinfo for ", "typeinfo name for "}) allowed = allowed || n == what + c;
    }
    EXPECT_TRUE(allowed) << "exported but not part of the interface: " << n;
  }
}

// Every rule that needs no device: null arguments, unknown commands,
// transports, the -8 of a handle without a device.
TEST_F(PswApi, ArgumentsAndStateWithoutADevice) {
  // A null out-pointer for the handle is an argument error (-2), not a crash.
  EXPECT_EQ(d_.PSWInit(nullptr), -2);
  PSWHANDLE h = nullptr;
  ASSERT_EQ(d_.PSWInit(&h), 0);
  ASSERT_NE(h, nullptr);

  // 255 characters is the longest accepted community and 256 is refused with -2. The value is not
  // cut to fit.
  const std::string exact(255, 'c'), too_long(256, 'c');
  struct CommandCase {
    PSWHANDLE handle;
    const char* command;
    const char* value;
    int32_t result;
  } commands[] = {
      {nullptr, "CmdSetCommunityFind", "x", -2},  {h, nullptr, "x", -2},
      {h, "CmdSetCommunityFind", nullptr, -2},    {h, "cmdsetcommunityfind", "x", -5},
      {h, "CmdSetCommunity", "x", -5},            {h, "CmdSetCommunityFind", exact.c_str(), 0},
      {h, "CmdSetCommunityGetOption", "public", 0}, {h, "CmdSetCommunityWrite", "private", 0},
      {h, "CmdSetCommunityWrite", too_long.c_str(), -2},
  };
  // Null handle, command or value gives -2. A command name differing only in case, or a bare
  // "CmdSetCommunity", gives -5, so the names are exact and case-sensitive.
  for (const auto& c : commands)
    EXPECT_EQ(d_.PSWCommandString(c.handle, c.command, c.value), c.result) << (c.command ? c.command : "null");
  int32_t value = 1;
  EXPECT_EQ(d_.PSWCommandInteger(nullptr, "x", &value), -2);
  // The handle and the out-pointer are checked first (-2). A string command given to the integer
  // call is -5, and so is a null command here, unlike in PSWCommandString.
  EXPECT_EQ(d_.PSWCommandInteger(h, "x", nullptr), -2);
  EXPECT_EQ(d_.PSWCommandInteger(h, "CmdSetCommunityFind", &value), -5);
  EXPECT_EQ(d_.PSWCommandInteger(h, nullptr, &value), -5);

  EXPECT_EQ(d_.PSWFindAddFilter(nullptr, "1.3"), -2);
  EXPECT_EQ(d_.PSWFindAddFilter(h, nullptr), -2);
  // A 64-character filter is refused rather than shortened. A shortened prefix would match more
  // sysObjectIDs than the caller asked for.
  EXPECT_EQ(d_.PSWFindAddFilter(h, std::string(64, '1').c_str()), -2) << "a cut filter would let more through";
  // The same filter added 51 times is accepted each time, so repeats are neither merged nor
  // refused in this range.
  for (int i = 0; i < 51; ++i) EXPECT_EQ(d_.PSWFindAddFilter(h, "1.3.6.1.4.1.32473"), 0) << i;
  // Clearing with a null handle returns nothing and must simply do nothing.
  d_.PSWFindClearFilter(nullptr);
  d_.PSWFindClearFilter(h);

  // Starts at 7, a value no rejected call is expected to produce.
  int32_t count = 7;
  struct FindCase {
    PSWHANDLE handle;
    int32_t transport;
    int32_t* count;
    int32_t result;
  } finds[] = {{nullptr, 1, &count, -2}, {h, 1, nullptr, -2}, {h, 3, &count, -5}, {h, 4, &count, -2},
               {h, 6, &count, -2},       {h, 0, &count, -2},  {h, -1, &count, -2}};
  // Null handle or count gives -2 before the transport is looked at. Transport 3 gives -5 while 0,
  // 4, 6 and -1 give -2, so 3 is known but refused for discovery. No address is passed, and the
  // call stops before sending.
  for (const auto& f : finds)
    EXPECT_EQ(d_.PSWFindDeviceSNMP(f.handle, nullptr, f.transport, 100, 0, f.count), f.result) << f.transport;
  // The SNMPv3 variant refuses transport 3 with the same -5.
  EXPECT_EQ(d_.PSWFindDeviceSNMPEx(h, nullptr, 3, 2, PSWUsmParam{}, 100, 0, &count), -5);

  char a[64], m[64], r[64], s[64];
  // PSWGetDeviceNext returns 0 for "no device". A null handle or a null output buffer gives that
  // same 0, never an error code.
  EXPECT_EQ(d_.PSWGetDeviceNext(h, a, m, r, s), 0) << "before any discovery";
  EXPECT_EQ(d_.PSWGetDeviceNext(nullptr, a, m, r, s), 0);
  EXPECT_EQ(d_.PSWGetDeviceNext(h, a, m, nullptr, s), 0);
  d_.PSWFindResetPosition(nullptr);
  d_.PSWFindResetPosition(h);

  // A null handle makes PSWIsSupportedOID answer 0xFFFE instead of -2, whatever the prefix.
  EXPECT_EQ(d_.PSWIsSupportedOID(nullptr, ""), 0xFFFE);
  EXPECT_EQ(d_.PSWIsSupportedOID(nullptr, nullptr), 0xFFFE);
  // With a handle but before any PSWInitDevice there is no option object, so every prefix test
  // answers 0.
  EXPECT_EQ(d_.PSWIsSupportedOID(h, ""), 0) << "no option object yet";

  // Before a device: -2 for null handles and outputs first, then -8.
  PSWBOOL b = 0;
  long l = 0;
  unsigned long ul = 0;
  char text[256];
  PSWStorageInfo storage;
  PSWDeviceInfo device;
  PSWInputTrayInfo tray;
  PSWInputTrayInfoEx tray_ex;
  PSWOutputTrayInfo out_tray;
  PSWTonerInfo toner;
  PSWAlertInfo alert;
  PSWJobInfo job;
  // PSWGetPrinterInfo fills two int32_t values; the record test below reads both.
  int32_t info[2];
  using Call = std::function<int32_t(PSWHANDLE, bool null_out)>;
  // Each case receives a handle and whether to pass a null output. The checks can then be run in
  // their order: null handle, null output, no device.
  struct StateCase {
    const char* name;
    Call call;
  } calls[] = {
      {"RefreshOptions", [&](PSWHANDLE x, bool) { return d_.PSWRefreshOptions(x); }},
      {"Boolean", [&](PSWHANDLE x, bool n) { return d_.PSWGetOptionValueBoolean(x, "Scanner", 0, n ? nullptr : &b); }},
      {"Integer", [&](PSWHANDLE x, bool n) { return d_.PSWGetOptionValueInteger(x, "FAXType", 0, n ? nullptr : &l); }},
      {"UInteger", [&](PSWHANDLE x, bool n) { return d_.PSWGetOptionValueUInteger(x, "FAXType", 0, n ? nullptr : &ul); }},
      {"String", [&](PSWHANDLE x, bool n) { return d_.PSWGetOptionValueString(x, "SysName", 0, n ? nullptr : text); }},
      {"NumberOfStorage", [&](PSWHANDLE x, bool n) { return d_.PSWGetNumberOfStorageInfo(x, n ? nullptr : &count); }},
      {"Storage", [&](PSWHANDLE x, bool n) { return d_.PSWGetStorageInfo(x, 0, n ? nullptr : &storage); }},
      {"NumberOfDevice", [&](PSWHANDLE x, bool n) { return d_.PSWGetNumberOfDeviceInfo(x, n ? nullptr : &count); }},
      {"Device", [&](PSWHANDLE x, bool n) { return d_.PSWGetDeviceInfo(x, 0, n ? nullptr : &device); }},
      {"Printer", [&](PSWHANDLE x, bool n) { return d_.PSWGetPrinterInfo(x, n ? nullptr : info); }},
      {"NumberOfInputTray", [&](PSWHANDLE x, bool n) { return d_.PSWGetNumberOfInputTrayInfo(x, n ? nullptr : &count); }},
      {"InputTray", [&](PSWHANDLE x, bool n) { return d_.PSWGetInputTrayInfo(x, 0, n ? nullptr : &tray); }},
      {"NumberOfInputTrayEx",
       [&](PSWHANDLE x, bool n) { return d_.PSWGetNumberOfInputTrayInfoEx(x, n ? nullptr : &count); }},
      {"InputTrayEx", [&](PSWHANDLE x, bool n) { return d_.PSWGetInputTrayInfoEx(x, 0, n ? nullptr : &tray_ex); }},
      {"NumberOfOutputTray",
       [&](PSWHANDLE x, bool n) { return d_.PSWGetNumberOfOutputTrayInfo(x, n ? nullptr : &count); }},
      {"OutputTray", [&](PSWHANDLE x, bool n) { return d_.PSWGetOutputTrayInfo(x, 0, n ? nullptr : &out_tray); }},
      {"NumberOfToner", [&](PSWHANDLE x, bool n) { return d_.PSWGetNumberOfTonerInfo(x, n ? nullptr : &count); }},
      {"Toner", [&](PSWHANDLE x, bool n) { return d_.PSWGetTonerInfo(x, 0, n ? nullptr : &toner); }},
      {"NumberOfAlert", [&](PSWHANDLE x, bool n) { return d_.PSWGetNumberOfAlertInfo(x, n ? nullptr : &count); }},
      {"Alert", [&](PSWHANDLE x, bool n) { return d_.PSWGetAlertInfo(x, 0, n ? nullptr : &alert); }},
      {"NumberOfJob", [&](PSWHANDLE x, bool n) { return d_.PSWGetNumberOfJobInfo(x, 0, n ? nullptr : &count); }},
      {"Job", [&](PSWHANDLE x, bool n) { return d_.PSWGetJobInfo(x, 0, n ? nullptr : &job); }},
      {"CancelJob", [&](PSWHANDLE x, bool n) { return d_.PSWCancelJob(x, n ? nullptr : kFirstJobId); }},
      {"CharSet", [&](PSWHANDLE x, bool n) { return d_.PSWGetCharSet(x, 0, n ? nullptr : &count); }},
  };
  // Every getter keeps the same order: -2 for a null handle, -2 for a null output, and only then
  // -8 because no device is open.
  for (const auto& c : calls) {
    EXPECT_EQ(c.call(nullptr, false), -2) << c.name;
    // PSWRefreshOptions has no output argument; its lambda ignores the flag, so the null-output
    // case does not apply.
    if (std::string(c.name) != "RefreshOptions") {
      EXPECT_EQ(c.call(h, true), -2) << c.name;
    }
    EXPECT_EQ(c.call(h, false), -8) << c.name;
  }
  EXPECT_EQ(d_.PSWGetOptionValueBoolean(h, nullptr, 0, &b), -2);
  // A job class of 3 or -1 is -2 even though the handle has no device (-8). The class is validated
  // before the state; 0, 1 and 2 are the classes used below.
  EXPECT_EQ(d_.PSWGetNumberOfJobInfo(h, 3, &count), -2) << "the class is checked first";
  EXPECT_EQ(d_.PSWGetNumberOfJobInfo(h, -1, &count), -2);
  // Character set index 2 is refused with -2 on the same terms; index 0 is the one read later.
  EXPECT_EQ(d_.PSWGetCharSet(h, 2, &count), -2);

  EXPECT_EQ(d_.PSWInitDevice(nullptr, kAgent, 1, 100, 0), -2);
  EXPECT_EQ(d_.PSWInitDevice(h, nullptr, 1, 100, 0), -2);
  // Transports 0, 4, 6 and -1 are refused with -2 before anything is built, as the following
  // PSWIsSupportedOID answer of 0 confirms.
  for (int32_t transport : {0, 4, 6, -1}) EXPECT_EQ(d_.PSWInitDevice(h, kAgent, transport, 100, 0), -2) << transport;
  EXPECT_EQ(d_.PSWIsSupportedOID(h, ""), 0) << "an invalid transport creates nothing";
  // Protocol 3 has no port: the option object refuses it and stays; the
  // reader is never made.
  EXPECT_EQ(d_.PSWInitDevice(h, kAgent, 3, 100, 0), -2);
  // After transport 3 the option object exists. With no sysObjectID read, the empty prefix still
  // matches.
  EXPECT_EQ(d_.PSWIsSupportedOID(h, ""), 1);
  // Options answer from their cleared state: status 0 with false, not -8.
  EXPECT_EQ(d_.PSWGetOptionValueBoolean(h, "Scanner", 0, &b), 0) << "answers from cleared data";
  EXPECT_EQ(b, 0);
  // The table reader was never made, so table calls still report no device.
  EXPECT_EQ(d_.PSWGetNumberOfStorageInfo(h, &count), -8);

  // Only transport 1 reports itself usable here; 0, 3, 4, 6 and -1 all report 0.
  for (int32_t transport : {0, 3, 4, 6, -1}) EXPECT_EQ(d_.PSWTransportAvailable(transport), 0) << transport;
  EXPECT_EQ(d_.PSWTransportAvailable(1), 1) << "IPv4 is usable here";

  d_.PSWUnInit(h);
  // Releasing a null handle must be harmless.
  d_.PSWUnInit(nullptr);
}

TEST_F(PswDevice, OptionsOfTheDemoDevice) {
  with_agent("", [&](SnmpAgent&, PSWHANDLE h) {
    // Transport 1, a wait of 2000 and one retry: room enough for a loopback agent on a loaded
    // machine.
    ASSERT_EQ(d_.PSWInitDevice(h, kAgent, 1, 2000, 1), 0);
    // Before the refresh: the prefix tests already work (the sysObjectID
    // is read when the device is opened); the options are cleared.
    EXPECT_EQ(d_.PSWIsSupportedOID(h, ""), 1);
    // A null prefix is treated like the empty prefix and matches.
    EXPECT_EQ(d_.PSWIsSupportedOID(h, nullptr), 1);
    // The device's sysObjectID (shown by discovery below) begins with the ...93.1.37 prefix and
    // not with ...93.1.35, so the tests match by prefix.
    EXPECT_EQ(d_.PSWIsSupportedOID(h, "1.3.6.1.4.1.32473.2.1.11.93.1.37"), 1);
    EXPECT_EQ(d_.PSWIsSupportedOID(h, "1.3.6.1.4.1.32473.2.1.11.93.1.35"), 0);
    // Starts at -1 so that the 0 below proves the option was written, cleared, before any refresh.
    long memory = -1;
    EXPECT_EQ(d_.PSWGetOptionValueInteger(h, "MemorySizeInKByte", 0, &memory), 0);
    EXPECT_EQ(memory, 0);

    ASSERT_EQ(d_.PSWRefreshOptions(h), 0);
    // Booleans expected true after the refresh; every other name in the list below must read
    // false.
    const std::set<std::string> on = {"Scanner",          "Copier",        "FAXUnit",   "HardDisk",
                                      "DuplexModule",     "OffsetCatch",   "InTrayMSI", "InTrayExistHCF",
                                      "OutTrayOffsetCatch", "Finisher",    "FinisherStaple",
                                      "FinisherBooklet",  "FAXISDNG4Kit"};
    const char* booleans[] = {"Scanner", "Copier", "FAXUnit", "HardDisk", "DuplexModule", "OffsetCatch",
                              "InTrayMSI", "OutTraySide", "InTrayExistHCF", "InTrayExistHCF2", "InTrayExistTTM",
                              "InTrayExistHCFA3", "InTrayExistHCFPF35", "InTrayExistHCFPF31", "InTrayExistHCF21",
                              "OutTrayOffsetCatch", "OutTrayCenter2", "Finisher", "FinisherStaple",
                              "FinisherPunch", "FinisherPunchHole2", "FinisherPunchHole3", "FinisherPunchHole4",
                              "FinisherBooklet", "FinisherFolder", "FAXISDNG4Kit", "FAXLineSwitchKit"};
    for (const char* name : booleans) {
      // 7 is neither 0 nor 1, so each value proves the call wrote it.
      PSWBOOL v = 7;
      ASSERT_EQ(d_.PSWGetOptionValueBoolean(h, name, 0, &v), 0) << name;
      EXPECT_EQ(v, on.count(name) ? 1 : 0) << name;
    }
    // Both values agree: 524288 KByte / 1024 = 512 MByte. Tray indexes are 0-based, so
    // InputTrayIndex at index 3 reads the fourth tray and is 4. A level of -1 comes back signed,
    // unchanged.
    struct IntCase {
      const char* name;
      uint16_t index;
      long value;
    } integers[] = {
        {"MemorySizeInKByte", 0, 524288},
        {"MemorySizeInMByte", 0, 512},
        {"FAXMaxSpeedDial", 0, 200},
        {"FAXType", 0, 3},
        {"NumberOfInputTray", 0, 4},
        {"InputTrayIndex", 3, 4},
        {"InputTrayType", 3, 5},
        {"InputTrayMaxCapacityInSheets", 2, 1500},
        {"InputTrayCurrentLevelInPercent", 0, 50},
        {"InputTrayCurrentLevelInPercent", 1, -1},
        {"InputTrayMediaSize", 0, 25},
        {"InputTrayMediaSize", 1, 1},
        {"InputTrayMediaSize", 2, 24},
        {"InputTrayMediaDirection", 0, 3},
        {"InputTrayMediaDimFeedDirChosen", 0, 297000},
        {"InputTrayMediaDimXFeedDirChosen", 0, 210000},
        {"PrinterRomVersionMajor", 0, 2},
        {"PrinterRomVersionMinor", 0, 14},
        {"PrinterRomVersionRevision", 0, 3},
        {"PaperSizeGroupSetting", 0, 2},
        {"PaperSize8KSetting", 0, 1},
        {"FinisherBookletImpression", 0, 15},
        {"FinisherType", 0, 9},
        {"PrintLimitedColorSetting", 0, 0},
        {"UserPromptSetting", 0, 1},
        {"MinPasswordLength", 0, 6},
        {"FAXSIPStatus", 0, 5},
        {"UseEnvelopeAsPaperType", 0, 1},
        {"LongSizePrintDetection", 0, 0},
        {"MemorySizeInKByte", 65535, 524288},  // not indexed: the index is ignored
    };
    // Each integer option, read through the unsigned getter, is -5: a type mismatch is reported
    // like an unknown name.
    for (const auto& c : integers) {
      long v = -99;
      ASSERT_EQ(d_.PSWGetOptionValueInteger(h, c.name, c.index, &v), 0) << c.name << " " << c.index;
      EXPECT_EQ(v, c.value) << c.name << " " << c.index;
      unsigned long u = 0;
      EXPECT_EQ(d_.PSWGetOptionValueUInteger(h, c.name, c.index, &u), -5) << c.name;
    }
    struct TextCase {
      const char* name;
      uint16_t index;
      const char* value;
    } texts[] = {
        {"PrinterRomVersion", 0, "Printer Controller v2.14.3 - Processor"},
        {"SysName", 0, "corvane-m30-demo"},
        {"NetWareSAPUnitName", 0, "CORVANE_M30_DEMO"},
        {"InputTrayName", 3, "Bypass tray"},
        {"InputTrayDescription", 2, "High-capacity feeder (1500 sheets)"},
        {"InputTrayMediaType", 3, "cardstock"},
    };
    for (const auto& c : texts) {
      char buffer[256];
      // Filling with 'x' makes EXPECT_STREQ prove that the getter writes the terminator itself.
      std::memset(buffer, 'x', sizeof buffer);
      ASSERT_EQ(d_.PSWGetOptionValueString(h, c.name, c.index, buffer), 0) << c.name;
      EXPECT_STREQ(buffer, c.value);
    }
    // Indexed options past the last tray, unknown and null names.
    long v = 0;
    PSWBOOL b = 0;
    char buffer[256];
    unsigned long u = 0;
    // With 4 trays, index 4 is past the end (-11). 65535 is refused the same way, without any
    // wrap-around.
    EXPECT_EQ(d_.PSWGetOptionValueInteger(h, "InputTrayType", 4, &v), -11);
    EXPECT_EQ(d_.PSWGetOptionValueString(h, "InputTrayName", 4, buffer), -11);
    EXPECT_EQ(d_.PSWGetOptionValueInteger(h, "InputTrayType", 65535, &v), -11);
    EXPECT_EQ(d_.PSWGetOptionValueInteger(h, "fAXType", 0, &v), -5) << "names compare case-sensitively";
    EXPECT_EQ(d_.PSWGetOptionValueBoolean(h, "NoSuchOption", 0, &b), -5);
    // A boolean option asked for as text is a type mismatch (-5), not a conversion.
    EXPECT_EQ(d_.PSWGetOptionValueString(h, "Scanner", 0, buffer), -5) << "a boolean is not a text";
    // A null name is an argument error, -2, where an unknown name is -5.
    EXPECT_EQ(d_.PSWGetOptionValueUInteger(h, nullptr, 0, &u), -2);
  });
}

TEST_F(PswDevice, RecordsOfEveryTableAndACancelledJob) {
  with_agent("", [&](SnmpAgent& agent, PSWHANDLE h) {
    ASSERT_EQ(d_.PSWInitDevice(h, kAgent, 1, 2000, 1), 0);
    int32_t n = -1;

    // Table calls need no PSWRefreshOptions. The reader walks the device when asked, right after
    // PSWInitDevice.
    ASSERT_EQ(d_.PSWGetNumberOfStorageInfo(h, &n), 0);
    EXPECT_EQ(n, 3);
    PSWStorageInfo storage;
    ASSERT_EQ(d_.PSWGetStorageInfo(h, 1, &storage), 0);
    EXPECT_EQ(storage.type, 4);
    EXPECT_EQ(storage.size, 39062500);
    EXPECT_STREQ(storage.description, "Hard disk");

    ASSERT_EQ(d_.PSWGetNumberOfDeviceInfo(h, &n), 0);
    EXPECT_EQ(n, 12);
    PSWDeviceInfo device;
    ASSERT_EQ(d_.PSWGetDeviceInfo(h, 3, &device), 0);
    EXPECT_EQ(device.type, 102);
    EXPECT_EQ(device.status, 2);
    EXPECT_STREQ(device.description, "Colour scanner");

    // Both slots start at -1 so each expectation proves that slot was written.
    int32_t info[2] = {-1, -1};
    ASSERT_EQ(d_.PSWGetPrinterInfo(h, info), 0);
    EXPECT_EQ(info[0], 3);
    EXPECT_EQ(info[1], 128);

    ASSERT_EQ(d_.PSWGetNumberOfInputTrayInfo(h, &n), 0);
    EXPECT_EQ(n, 4);
    PSWInputTrayInfo tray;
    ASSERT_EQ(d_.PSWGetInputTrayInfo(h, 3, &tray), 0);
    EXPECT_EQ(tray.type, 5);
    EXPECT_EQ(tray.max_capacity, 100);
    EXPECT_STREQ(tray.name, "Bypass tray");
    EXPECT_STREQ(tray.media_name, "ISO A5");
    EXPECT_STREQ(tray.media_color, "blue");

    ASSERT_EQ(d_.PSWGetNumberOfInputTrayInfoEx(h, &n), 0);
    EXPECT_EQ(n, 4);
    // Expected private type of each of the four trays, read by index 0 to 3.
    const int32_t private_types[] = {1, 1, 2, 3};
    for (int32_t i = 0; i < 4; ++i) {
      PSWInputTrayInfoEx ex;
      ASSERT_EQ(d_.PSWGetInputTrayInfoEx(h, i, &ex), 0);
      EXPECT_EQ(ex.private_type, private_types[i]) << i;
    }

    ASSERT_EQ(d_.PSWGetNumberOfOutputTrayInfo(h, &n), 0);
    EXPECT_EQ(n, 2);
    PSWOutputTrayInfo out_tray;
    ASSERT_EQ(d_.PSWGetOutputTrayInfo(h, 1, &out_tray), 0);
    EXPECT_STREQ(out_tray.name, "Finisher tray");

    ASSERT_EQ(d_.PSWGetNumberOfTonerInfo(h, &n), 0);
    EXPECT_EQ(n, 4) << "the waste toner box is not a toner";
    PSWTonerInfo toner;
    ASSERT_EQ(d_.PSWGetTonerInfo(h, 3, &toner), 0);
    EXPECT_EQ(toner.level, 95);
    EXPECT_STREQ(toner.description, "Black toner");

    ASSERT_EQ(d_.PSWGetNumberOfAlertInfo(h, &n), 0);
    EXPECT_EQ(n, 1);
    PSWAlertInfo alert;
    ASSERT_EQ(d_.PSWGetAlertInfo(h, 0, &alert), 0);
    EXPECT_EQ(alert.code, 808);
    EXPECT_STREQ(alert.description, "Tray 2 is low on paper");

    int32_t charset = 0;
    ASSERT_EQ(d_.PSWGetCharSet(h, 0, &charset), 0);
    EXPECT_EQ(charset, 106);
    // The only job is counted in classes 0 and 1 (the latter is used in a later test) but not in
    // class 2.
    ASSERT_EQ(d_.PSWGetNumberOfJobInfo(h, 2, &n), 0);
    EXPECT_EQ(n, 0) << "the job is not of the class marked 17";
    ASSERT_EQ(d_.PSWGetNumberOfJobInfo(h, 0, &n), 0);
    EXPECT_EQ(n, 1);
    PSWJobInfo job;
    ASSERT_EQ(d_.PSWGetJobInfo(h, 0, &job), 0);
    EXPECT_EQ(job.state, 5);
    EXPECT_STREQ(job.text_j6_5, "alice");
    EXPECT_STREQ(job.text_j6_6, "Quarterly report.pdf");
    EXPECT_STREQ(job.job_id, kFirstJobId);
    EXPECT_EQ(job.time_j10_10.year, 2026);
    EXPECT_EQ(job.time_j10_10.seconds, 30);

    // Every row function past the last row and at -1.
    using Row = std::function<int32_t(int32_t)>;
    // Each table with its row count, checked at its last row, one past it and at -1.
    struct RowCase {
      const char* name;
      int32_t count;
      Row row;
    } rows[] = {
        {"Storage", 3, [&](int32_t i) { return d_.PSWGetStorageInfo(h, i, &storage); }},
        {"Device", 12, [&](int32_t i) { return d_.PSWGetDeviceInfo(h, i, &device); }},
        {"InputTray", 4, [&](int32_t i) { return d_.PSWGetInputTrayInfo(h, i, &tray); }},
        {"InputTrayEx", 4,
         [&](int32_t i) {
           // A local record per call, since the outer loop above has its own ex that has gone out
           // of scope.
           PSWInputTrayInfoEx ex;
           return d_.PSWGetInputTrayInfoEx(h, i, &ex);
         }},
        {"OutputTray", 2, [&](int32_t i) { return d_.PSWGetOutputTrayInfo(h, i, &out_tray); }},
        {"Toner", 4, [&](int32_t i) { return d_.PSWGetTonerInfo(h, i, &toner); }},
        {"Alert", 1, [&](int32_t i) { return d_.PSWGetAlertInfo(h, i, &alert); }},
        {"Job", 1, [&](int32_t i) { return d_.PSWGetJobInfo(h, i, &job); }},
    };
    // Row indexes run from 0 to count - 1. Both count and -1 are out of range (-11), so a negative
    // index is not taken from the end.
    for (const auto& r : rows) {
      EXPECT_EQ(r.row(r.count - 1), 0) << r.name;
      EXPECT_EQ(r.row(r.count), -11) << r.name;
      EXPECT_EQ(r.row(-1), -11) << r.name;
    }

    // A null job id is refused with -2 even though the device is open.
    EXPECT_EQ(d_.PSWCancelJob(h, nullptr), -2);
    ASSERT_EQ(d_.PSWCancelJob(h, job.job_id), 0);
    // agent.sets() lists the SET requests the agent accepted, so the cancel must produce exactly
    // one.
    const auto sets = agent.sets();
    ASSERT_EQ(sets.size(), 1u);
    // The OID ends in the job id as a string index: its length 8, then the character codes of
    // JB000001 (J=74, B=66, 0=48, 1=49).
    EXPECT_EQ(morva::test::wire::oid_text(sets[0].oid), "1.3.6.1.4.1.32473.1.8.76.3.2.1.1.101.8.74.66.48.48.48.48.48.49");
    EXPECT_EQ(sets[0].value, "1414");
  });
}

// Communities, failed opening and a device that is not supported.
// A table of more rows than a device usually has is read whole: the walk
// ends at the column's end, not at a row count.
TEST_F(PswDevice, StorageTableOfMoreThanTenThousandRowsIsReadWhole) {
  // Rows 4 to 10050 are added to the demo device's rows 1 to 3, so the table has exactly 10050
  // rows.
  constexpr int kRows = 10050;
  std::string table;
  // Four lines per row of roughly 48 characters each, reserved up front for a string of over
  // 10,000 rows.
  table.reserve(kRows * 4 * 48);
  const std::string entry = "1.3.6.1.2.1.25.2.3.1.";
  // For each row, column 3 is the text "Volume <row>" and column 5 is the row number. The size
  // read back for the last row is therefore 10050.
  for (int row = 4; row <= kRows; ++row) {
    const std::string i = std::to_string(row);
    table += entry + "2." + i + " objectid 1.3.6.1.2.1.25.2.1.4\n";
    table += entry + "3." + i + " string Volume " + i + "\n";
    table += entry + "4." + i + " integer 4096\n";
    table += entry + "5." + i + " integer " + i + "\n";
  }
  with_agent(table, [&](SnmpAgent&, PSWHANDLE h) {
    // Each of the walk's requests makes the agent look up and encode a page
    // of a 40,000-object fixture: on a machine busy with other builds one
    // can take seconds, so the wait and the retries are those of a client
    // that knows it asks a slow agent for much.
    ASSERT_EQ(d_.PSWInitDevice(h, kAgent, 1, 15000, 3), 0);
    int32_t n = -1;
    ASSERT_EQ(d_.PSWGetNumberOfStorageInfo(h, &n), 0);
    // Every row is counted, so the walk did not stop at a fixed number of rows.
    ASSERT_EQ(n, kRows);
    PSWStorageInfo storage;
    // Index 2 is still the demo device's third row. The added rows start at index 3.
    ASSERT_EQ(d_.PSWGetStorageInfo(h, 2, &storage), 0);
    EXPECT_STREQ(storage.description, "SD card");
    ASSERT_EQ(d_.PSWGetStorageInfo(h, kRows - 1, &storage), 0);
    EXPECT_STREQ(storage.description, ("Volume " + std::to_string(kRows)).c_str());
    EXPECT_EQ(storage.size, kRows);
    EXPECT_EQ(d_.PSWGetStorageInfo(h, kRows, &storage), -11);
  });
}

TEST_F(PswDevice, CommunitiesAndDevicesThatCannotBeOpened) {
  // sysObjectID.0 is replaced by a value that still starts with the supported ...93.1.37 prefix
  // but ends in .24.211. Matching the prefix alone does not make a device supported.
  const std::string unsupported = "1.3.6.1.2.1.1.2.0 objectid 1.3.6.1.4.1.32473.2.1.11.93.1.37.24.211\n";
  with_agent(unsupported, [&](SnmpAgent&, PSWHANDLE h) {
    EXPECT_EQ(d_.PSWInitDevice(h, kAgent, 1, 2000, 1), -2) << "not one of the supported models";
    int32_t n = 0;
    // The refused device leaves no reader, so the tables report no device.
    EXPECT_EQ(d_.PSWGetNumberOfStorageInfo(h, &n), -8) << "no reader after a refused device";
    EXPECT_EQ(d_.PSWIsSupportedOID(h, ""), 1) << "the option object stays";
    // An IPv6 address on the IPv4 transport is an argument error and sends nothing.
    EXPECT_EQ(d_.PSWInitDevice(h, "::1", 1, 2000, 1), -2) << "an IPv6 address on the IPv4 transport";
  });
  with_agent("", [&](SnmpAgent& agent, PSWHANDLE h) {
    ASSERT_EQ(d_.PSWCommandString(h, "CmdSetCommunityGetOption", morva::test::kWrongCommunity), 0);
    // A short wait with no retries, since the agent ignores the wrong community. The open fails
    // with -203.
    EXPECT_EQ(d_.PSWInitDevice(h, kAgent, 1, 200, 0), -203);
    // The option object survives the failed open, so the refresh is attempted and fails with the
    // same -203 instead of -8.
    EXPECT_EQ(d_.PSWRefreshOptions(h), -203) << "the option object stays after a failed Init";
    int32_t n = 0;
    EXPECT_EQ(d_.PSWGetNumberOfAlertInfo(h, &n), -8);

    // The right community opens it; a wrong write community refuses the
    // cancel, the right one (also the default) carries it.
    ASSERT_EQ(d_.PSWCommandString(h, "CmdSetCommunityGetOption", "public"), 0);
    // "public" reads, and it is set here as the write community too; the agent is expected to
    // accept a SET only with the write community.
    ASSERT_EQ(d_.PSWCommandString(h, "CmdSetCommunityWrite", "public"), 0);
    ASSERT_EQ(d_.PSWInitDevice(h, kAgent, 1, 2000, 0), 0);
    ASSERT_EQ(d_.PSWGetNumberOfJobInfo(h, 1, &n), 0);
    ASSERT_EQ(n, 1);
    // The refused cancel returns non-zero, and the agent records no SET.
    EXPECT_NE(d_.PSWCancelJob(h, kFirstJobId), 0);
    EXPECT_TRUE(agent.sets().empty());
    ASSERT_EQ(d_.PSWCommandString(h, "CmdSetCommunityWrite", "private"), 0);
    // The write community changed after the open has no effect on the open device; the cancel is
    // still refused.
    EXPECT_NE(d_.PSWCancelJob(h, kFirstJobId), 0) << "communities apply when the device is opened";
    // Opening again takes up the new write community, and the cancel then goes through.
    ASSERT_EQ(d_.PSWInitDevice(h, kAgent, 1, 2000, 1), 0);
    EXPECT_EQ(d_.PSWCancelJob(h, kFirstJobId), 0);
    EXPECT_EQ(agent.sets().size(), 1u);
  });
}

// A community of the full 255 characters reaches the agent whole.
TEST_F(PswDevice, LongestCommunityIsKeptWhole) {
  std::string community;
  // 255 characters cycling through a to z. Any cut would change the text and be refused by the
  // agent.
  for (int i = 0; i < 255; ++i) community += static_cast<char>('a' + i % 26);
  with_agent(
      "",
      [&](SnmpAgent&, PSWHANDLE h) {
        // The agent reads only with the long community, so the default one gets no answer.
        EXPECT_EQ(d_.PSWInitDevice(h, kAgent, 1, 300, 0), -203) << "the default community is refused";
        ASSERT_EQ(d_.PSWCommandString(h, "CmdSetCommunityGetOption", community.c_str()), 0);
        // PSWInitDevice uses the GetOption community and discovery uses the Find community, so
        // both must be set.
        ASSERT_EQ(d_.PSWCommandString(h, "CmdSetCommunityFind", community.c_str()), 0);
        EXPECT_EQ(d_.PSWInitDevice(h, kAgent, 1, 2000, 1), 0);
        int32_t n = 0;
        EXPECT_EQ(d_.PSWGetNumberOfTonerInfo(h, &n), 0);
        EXPECT_EQ(n, 4);
        EXPECT_EQ(d_.PSWFindDeviceSNMP(h, kAgent, 1, 1000, 0, &n), 0);
        EXPECT_EQ(n, 1);
      },
      community);
}

// Discovery of the agent by its own address, with filters and the cursor.
TEST_F(PswDevice, DiscoveryFiltersAndCursor) {
  with_agent("", [&](SnmpAgent&, PSWHANDLE h) {
    int32_t n = -1;
    ASSERT_EQ(d_.PSWFindDeviceSNMP(h, kAgent, 1, 500, 0, &n), 0);
    ASSERT_EQ(n, 1);
    // r starts as "x", so the empty model/revision result proves the field is written empty rather
    // than left alone.
    char a[64], m[64], r[64] = "x", s[64];
    // Two rounds show that PSWFindResetPosition rewinds the cursor to the first result.
    for (int round = 0; round < 2; ++round) {
      ASSERT_EQ(d_.PSWGetDeviceNext(h, a, m, r, s), 1) << round;
      EXPECT_STREQ(a, kAgent);
      EXPECT_STREQ(m, "Corvane M30");
      EXPECT_STREQ(r, "");
      EXPECT_STREQ(s, "1.3.6.1.4.1.32473.2.1.11.93.1.37.24.8");
      EXPECT_EQ(d_.PSWGetDeviceNext(h, a, m, r, s), 0);
      // Past the end the cursor stays there and keeps answering 0.
      EXPECT_EQ(d_.PSWGetDeviceNext(h, a, m, r, s), 0) << "stays at the end";
      d_.PSWFindResetPosition(h);
    }
    // With only a non-matching filter, the device is left out of the results although the
    // discovery call itself succeeds.
    ASSERT_EQ(d_.PSWFindAddFilter(h, "1.3.6.1.4.1.32473.2.1.11.93.1.35"), 0);
    ASSERT_EQ(d_.PSWFindDeviceSNMP(h, kAgent, 1, 500, 0, &n), 0);
    EXPECT_EQ(n, 0) << "filtered out";
    EXPECT_EQ(d_.PSWGetDeviceNext(h, a, m, r, s), 0);
    // A second, matching filter lets the device through, so filters are alternatives.
    ASSERT_EQ(d_.PSWFindAddFilter(h, "1.3.6.1.4.1.32473.2.1.11.93.1.37"), 0);
    ASSERT_EQ(d_.PSWFindDeviceSNMP(h, kAgent, 1, 500, 0, &n), 0);
    EXPECT_EQ(n, 1) << "any filter may match";
    d_.PSWFindClearFilter(h);
    // A find community the agent ignores finds nothing; set back to empty,
    // the default community is used again.
    ASSERT_EQ(d_.PSWCommandString(h, "CmdSetCommunityFind", morva::test::kWrongCommunity), 0);
    // A community the agent ignores yields no answer. That is 0 devices with status 0, not an
    // error.
    ASSERT_EQ(d_.PSWFindDeviceSNMP(h, kAgent, 1, 300, 0, &n), 0);
    EXPECT_EQ(n, 0);
    // An empty find community falls back to the default community.
    ASSERT_EQ(d_.PSWCommandString(h, "CmdSetCommunityFind", ""), 0);
    ASSERT_EQ(d_.PSWFindDeviceSNMP(h, kAgent, 1, 500, 0, &n), 0);
    EXPECT_EQ(n, 1);
  });
}

// Two handles on two threads at once, each with its own device reads.
TEST_F(PswDevice, SecondThreadWithItsOwnHandle) {
  with_agent("", [&](SnmpAgent&, PSWHANDLE first) {
    // Each round opens and refreshes afresh. A failed round pushes -1 so the comparison below
    // shows where it went wrong.
    auto work = [&](PSWHANDLE h, std::vector<int32_t>* seen) {
      for (int round = 0; round < 3; ++round) {
        if (d_.PSWInitDevice(h, kAgent, 1, 2000, 2) != 0 || d_.PSWRefreshOptions(h) != 0) {
          seen->push_back(-1);
          continue;
        }
        long trays = 0;
        int32_t toners = 0, alerts = 0;
        d_.PSWGetOptionValueInteger(h, "NumberOfInputTray", 0, &trays);
        d_.PSWGetNumberOfTonerInfo(h, &toners);
        d_.PSWGetNumberOfAlertInfo(h, &alerts);
        // Packs the three counts into one number: 4 trays, 4 toners and 1 alert give 4*100 + 4*10
        // + 1 = 441.
        seen->push_back(static_cast<int32_t>(trays) * 100 + toners * 10 + alerts);
      }
    };
    PSWHANDLE second = nullptr;
    ASSERT_EQ(d_.PSWInit(&second), 0);
    std::vector<int32_t> a, b;
    // The second handle runs on its own thread while the first runs here; both go through the same
    // d_.
    std::thread other(work, second, &b);
    work(first, &a);
    other.join();
    // Released only after join; the first handle is released by with_agent.
    d_.PSWUnInit(second);
    EXPECT_EQ(a, (std::vector<int32_t>{441, 441, 441}));
    EXPECT_EQ(b, (std::vector<int32_t>{441, 441, 441}));
  });
}

// Without an address, discovery broadcasts: 255.255.255.255 on the IPv4
// transport, the all-nodes group ff02::1 on the IPv6 one. One agent on the
// namespace's LAN answers each.
TEST_F(PswDevice, DiscoveryWithoutAddressBroadcasts) {
  morva::test::run_in_netns([&](NetNamespace& ns) {
    // The host side of the LAN, in the same subnets as the agent's addresses below.
    ns.add_lan("10.77.0.1/24", "fd77::1/64");
    SnmpAgentOptions o;
    o.lan_address = "10.77.0.2/24";
    o.lan_address6 = "fd77::2/64";
    SnmpAgent agent(o);
    PSWHANDLE h = nullptr;
    ASSERT_EQ(d_.PSWInit(&h), 0);
    struct Case {
      int32_t transport;
      char address_mark;
    } cases[] = {{1, '.'}, {5, ':'}};
    for (const auto& c : cases) {
      int32_t n = 0;
      // The segment may still be settling (IPv6 addresses): ask again.
      for (int attempt = 0; attempt < 6 && n < 1; ++attempt)
        ASSERT_EQ(d_.PSWFindDeviceSNMP(h, nullptr, c.transport, 1500, 0, &n), 0) << c.transport;
      ASSERT_EQ(n, 1) << c.transport;
      char a[64], m[64], r[64], s[64];
      ASSERT_EQ(d_.PSWGetDeviceNext(h, a, m, r, s), 1);
      EXPECT_STREQ(m, "Corvane M30");
      // Only the address family is checked. Which of the agent's addresses answers is not fixed.
      EXPECT_NE(std::string(a).find(c.address_mark), std::string::npos) << a;
    }
    d_.PSWUnInit(h);
  });
}
