// SNMPv3 requests against a real snmpd with USM users.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "netns_test.h"
#include "snmp/crypto_backend.h"
#include "snmp/datagram.h"
#include "snmp/session.h"
#include "snmp/v3_session.h"
#include "snmp_agent.h"
#include "temp_root.h"
#include "win/crypt.h"
#include "win/modules.h"

using morva::test::SnmpAgent;
using morva::test::SnmpAgentOptions;
using morva::test::SnmpUser;

namespace {

const char kSysName[] = "1.3.6.1.2.1.1.5.0";
const char kSysContact[] = "1.3.6.1.2.1.1.4.0";
// An object that the suite's agent serves from its fixture as a Counter64 of 12345678901234, a
// value wider than 32 bits, so a test can check both halves.
const char kBig[] = "1.3.6.1.4.1.32473.1.77.1.0";

// Owns one SNMPv3 request session for the lifetime of the object, created at construction and
// released in the destructor. Each test, and each thread in the threaded tests, builds its own.
struct Session {
  v3RequestSession* s = pmc_create_v3_request_session(nullptr);
  ~Session() { s->release(); }
};

// One real agent is shared by every test of the suite, while each test gets its own temporary
// root. Tests that pause the agent resume it before their checks, so a failed expectation does not
// leave it silent for the tests that follow.
class V3Session : public ::testing::Test {
 protected:
  // When the environment is incomplete the agent is never made; agent_ stays null and SetUp then
  // skips each test with the same reason.
  static void SetUpTestSuite() {
    if (!morva::test::snmp_environment_missing().empty()) return;
    SnmpAgentOptions o;
    o.with_default_user = true;
    // A fixture line is "oid type value" followed by a newline; this one adds kBig next to the
    // agent's usual data.
    o.fixture_text = std::string(kBig) + " counter64 12345678901234\n";
    agent_ = new SnmpAgent(o);
  }
  static void TearDownTestSuite() {
    delete agent_;
    agent_ = nullptr;
  }
  void SetUp() override {
    if (!agent_) GTEST_SKIP() << morva::test::snmp_environment_missing();
  }

  // A USM target for the user, with the codes callers use (levels 0..2).
  static PmsOwn<IPmsSnmpTarget> target_for(const SnmpUser& u, int timeout_ms = 3000) {
    // Passphrases are set even when the user has none, and the level, protocol and pass phrase all
    // come from the one SnmpUser.
    PmsOwn<IPmsSnmpTarget> t = pms_create_usm_target(nullptr);
    t->set_version(kSnmpV3);
    t->set_timeout(timeout_ms);
    t->set_retries(1);
    PmsOwn<IPmcNetworkAddress> a = pmc_create_network_address_from_text("127.0.0.1", agent_->port(), nullptr);
    t->set_address(a.get());
    IPmsUsm* usm = t->as_usm();
    usm->set_security_name(u.name.c_str());
    bool auth = u.auth != SnmpUser::Auth::kNone, priv = u.priv != SnmpUser::Priv::kNone;
    // Privacy implies authentication, so privacy decides first. For example, a SHA/AES user gets
    // level 2, auth protocol 2 and priv protocol 2; a user with neither gets 0, 0, 0.
    usm->set_security_level(priv ? 2 : auth ? 1 : 0);
    usm->set_auth_protocol(u.auth == SnmpUser::Auth::kMD5 ? 1 : u.auth == SnmpUser::Auth::kSHA ? 2 : 0);
    usm->set_priv_protocol(u.priv == SnmpUser::Priv::kDES ? 1 : u.priv == SnmpUser::Priv::kAES ? 2 : 0);
    usm->set_auth_pass_phrase(u.auth_pass.c_str());
    usm->set_priv_pass_phrase(u.priv_pass.c_str());
    return t;
  }

  // Every OID becomes a binding with no value, which is the shape of a GET or GETNEXT request.
  static PmsOwn<IPmsPdu> request(std::int32_t type, std::vector<std::string> oids) {
    PmsOwn<IPmsPdu> p = pms_create_pdu(nullptr);
    p->set_type(type);
    for (const auto& o : oids) p->append_new(pms_create_oid_from_string(o.c_str(), nullptr), nullptr);
    return p;
  }

  // Returns an empty string when the value yields no text buffer, so comparisons fail plainly
  // instead of crashing.
  static std::string text_of(IPmsPdu* p, std::uint32_t i) {
    PmsOwn<IPmsOctetBuffer> b = p->get_var_bind_list()->get_at(i)->get_value()->to_text_buffer(nullptr);
    return b ? b->c_str() : "";
  }

  // Declared inline static, so the pointer needs no definition outside the class.
  static inline SnmpAgent* agent_ = nullptr;
  // Each test's temporary root; EveryUserGetsItsAnswer shows that the session's persistent
  // directory is the "snmp" entry inside it.
  morva::test::TempRoot root_;
};

}  // namespace

// One session serves every user in turn. An answer for each user shows that one user's security
// state does not carry over to the next.
TEST_F(V3Session, EveryUserGetsItsAnswer) {
  std::vector<SnmpUser> users = morva::test::standard_snmp_users();
  users.push_back(morva::test::default_snmp_user());
  Session session;
  for (const auto& u : users) {
    SCOPED_TRACE(u.name);
    auto t = target_for(u);
    auto p = request(kPduGet, {kSysName});
    ASSERT_EQ(session.s->send_sync(p.get(), t.get()), 0);
    EXPECT_EQ(p->get_type(), kPduResponse);
    EXPECT_EQ(p->get_error_status(), 0);
    ASSERT_EQ(p->get_var_bind_list()->count(), 1u);
    EXPECT_EQ(text_of(p.get(), 0), "corvane-m30-demo");
    EXPECT_STREQ(t->as_usm()->get_security_name(), u.name.c_str());
    // The target comes back carrying the engine ID learned from the agent, which is why its length
    // can be checked after the call.
    EXPECT_GT(t->as_usm()->get_engine_id()->length(), 4u) << "the agent's engine ID comes back";
    EXPECT_EQ(t->get_address()->get_port(), agent_->port());
  }
  // stat returning 0 shows that the persistent directory was actually created, not only named.
  struct stat st {};
  EXPECT_EQ(::stat(pmc_v3_persistent_dir().c_str(), &st), 0) << "persistent files live in the machine root";
  EXPECT_EQ(pmc_v3_persistent_dir(), root_.file("snmp"));
}

// SNMPv3 requests take their ids from the engine's process-wide counter,
// and a request leaves the caller's environment as it was.
TEST_F(V3Session, SharedRequestIdsAndTheCallersEnvironment) {
  // The last argument 1 overwrites any existing value. The test then checks that the request puts
  // it back and leaves SNMP_PERSISTENT_DIR unset.
  setenv("SNMPCONFPATH", "/callers/own/path", 1);
  Session session;
  auto t = target_for(morva::test::find_snmp_user("shaaes"));
  auto p = request(kPduGet, {kSysName});
  // Reading the counter consumes one id. The request must take exactly the next one (before + 1),
  // and the following read must return before + 2; any other count means the request used ids of
  // its own.
  const std::int32_t before = pmc_next_request_id();
  ASSERT_EQ(session.s->send_sync(p.get(), t.get()), 0);
  EXPECT_EQ(p->get_request_id(), before + 1);
  EXPECT_EQ(pmc_next_request_id(), before + 2);
  ASSERT_NE(getenv("SNMPCONFPATH"), nullptr);
  EXPECT_STREQ(getenv("SNMPCONFPATH"), "/callers/own/path");
  EXPECT_EQ(getenv("SNMP_PERSISTENT_DIR"), nullptr);
  // Removed so that the variable does not reach tests that run later in the same process.
  unsetenv("SNMPCONFPATH");
}

// The dispatcher alone is given a USM target at version 3; the answer shows it reached a v3
// session.
TEST_F(V3Session, DispatcherHandsUserTargetsToTheV3Session) {
  auto d = pmc_create_session_dispatcher(nullptr);
  auto t = target_for(morva::test::find_snmp_user("shaaes"));
  auto p = request(kPduGet, {kSysName});
  ASSERT_EQ(d->send_sync(p.get(), t.get()), 0);
  EXPECT_EQ(text_of(p.get(), 0), "corvane-m30-demo");
}

TEST_F(V3Session, SecurityFailuresTimeoutAndRefusedTargets) {
  Session session;
  // The keys of one request never serve the next: right, wrong, right.
  const SnmpUser& right = morva::test::find_snmp_user("md5des");
  // A copy that differs only in its authentication pass phrase must fail with kSecurityFailure,
  // right after a success with the right one.
  SnmpUser wrong = right;
  wrong.auth_pass = "not-the-auth-pass";
  EXPECT_EQ(session.s->send_sync(request(kPduGet, {kSysName}).get(), target_for(right).get()), 0);
  EXPECT_EQ(session.s->send_sync(request(kPduGet, {kSysName}).get(), target_for(wrong).get()),
            v3RequestSession::kSecurityFailure);
  SnmpUser wrong_priv = right;
  wrong_priv.priv_pass = "not-the-priv-pass";
  // A wrong privacy pass phrase is only required to fail somehow, with a short timeout, because
  // which code it yields is not fixed here.
  EXPECT_NE(session.s->send_sync(request(kPduGet, {kSysName}).get(), target_for(wrong_priv, 300).get()), 0);
  // A success again after the two failures shows that no keys from the failed requests were kept.
  EXPECT_EQ(session.s->send_sync(request(kPduGet, {kSysName}).get(), target_for(right).get()), 0);

  // The same keys under a user name the agent does not know are also a security failure.
  SnmpUser unknown = morva::test::find_snmp_user("shaaes");
  unknown.name = "nobody-here";
  EXPECT_EQ(session.s->send_sync(request(kPduGet, {kSysName}).get(), target_for(unknown).get()),
            v3RequestSession::kSecurityFailure);

  // The same PDU is reused for each malformed target below; every case must be refused with
  // kBadArgument.
  auto p = request(kPduGet, {kSysName});
  auto bad = target_for(morva::test::find_snmp_user("md5des"));
  // Level 2 from md5des combined with auth protocol 0 is refused.
  bad->as_usm()->set_auth_protocol(0);
  EXPECT_EQ(session.s->send_sync(p.get(), bad.get()), pms::kBadArgument)
      << "authPriv without an authentication protocol";
  bad->as_usm()->set_auth_protocol(1);
  bad->as_usm()->set_security_level(3);
  EXPECT_EQ(session.s->send_sync(p.get(), bad.get()), pms::kBadArgument) << "levels are 0 to 2";
  bad->as_usm()->set_security_level(2);
  // A USM target that claims version 2c is refused, as is a community target that claims version 3
  // just below.
  bad->set_version(kSnmpV2c);
  EXPECT_EQ(session.s->send_sync(p.get(), bad.get()), pms::kBadArgument);
  PmsOwn<IPmsSnmpTarget> community = pms_create_community_target(nullptr);
  community->set_version(kSnmpV3);
  EXPECT_EQ(session.s->send_sync(p.get(), community.get()), pms::kBadArgument);
  // GETBULK is refused by this session even with a valid user.
  auto trap_bulk = request(kPduGetBulk, {kSysName});
  EXPECT_EQ(session.s->send_sync(trap_bulk.get(), target_for(morva::test::find_snmp_user("md5des")).get()),
            pms::kBadArgument)
      << "a request type without a defined command";
  EXPECT_EQ(session.s->send_sync(static_cast<IPmsSnmpPacket*>(nullptr)), pms::kBadArgument);

  // With the agent paused and no retries, one 300 ms try must end in kTimeout. rc is kept so that
  // the agent is resumed before it is checked.
  agent_->pause();
  auto slow = target_for(morva::test::find_snmp_user("shaauth"), 300);
  slow->set_retries(0);
  auto q = request(kPduGet, {kSysName});
  int rc = session.s->send_sync(q.get(), slow.get());
  agent_->resume();
  EXPECT_EQ(rc, pms::kTimeout);
}

// Discovery through the library against the real agent: the probe's
// Report names the engine ID the agent's answers carry, and the request
// that follows the probe reaches the agent with it.
TEST_F(V3Session, DiscoveryLearnsTheEngineIdOfTheAgentsReport) {
  // A direct request first learns the engine ID the agent's answers carry; the broadcast results
  // are then compared with it.
  auto direct = target_for(morva::test::find_snmp_user("noauth"));
  Session session;
  ASSERT_EQ(session.s->send_sync(request(kPduGet, {kSysName}).get(), direct.get()), 0);
  IPmsOctetBuffer* engine = direct->as_usm()->get_engine_id();
  ASSERT_GT(engine->length(), 4u);

  // Both a user without security and one with SHA/AES must find the agent through discovery.
  for (const char* user : {"noauth", "shaaes"}) {
    SCOPED_TRACE(user);
    // Discovery listens for the whole time of every try.
    auto t = target_for(morva::test::find_snmp_user(user), 1000);
    auto p = request(kPduGet, {kSysName});
    // The call hands back a raw list, which is wrapped right away so that it is released.
    IPmsSnmpPacketList* raw = nullptr;
    ASSERT_EQ(session.s->send_broad_cast_sync(p.get(), t.get(), &raw), 0);
    PmsOwn<IPmsSnmpPacketList> list(raw);
    ASSERT_EQ(list->count(), 1u);
    PmsOwn<IPmsListIterator> it = list->create_iterator(nullptr);
    // The iterator is rewound before current so that it points at the first packet.
    list->rewind(it.get());
    IPmsSnmpPacket* packet = list->current(it.get());
    ASSERT_NE(packet, nullptr);
    EXPECT_STREQ(packet->get_target()->get_address()->host_text(), "127.0.0.1");
    EXPECT_TRUE(packet->get_target()->as_usm()->get_engine_id()->equals(engine->data(), engine->length()));
    EXPECT_EQ(text_of(packet->get_pdu(), 0), "corvane-m30-demo");
  }
  // A paused agent answers nothing: an empty list, no error.
  agent_->pause();
  auto t = target_for(morva::test::find_snmp_user("noauth"), 300);
  IPmsSnmpPacketList* raw = nullptr;
  const int rc = session.s->send_broad_cast_sync(request(kPduGet, {kSysName}).get(), t.get(), &raw);
  agent_->resume();
  ASSERT_EQ(rc, 0);
  PmsOwn<IPmsSnmpPacketList> empty(raw);
  EXPECT_EQ(empty->count(), 0u);
}

// Without the system library that carries the crypto entries the library
// is not started and the request answers -10; it works again once the
// module is back.
TEST_F(V3Session, NoSystemLibraryNoRequest) {
  // A target for a user with privacy (shades), so the request needs the crypto entries.
  Session session;
  auto t = target_for(morva::test::find_snmp_user("shades"));
  // Removing the module and resetting the binding makes the next request look the entries up again
  // and find none.
  morva::platform::unregister_builtin_module(u"advapi32.dll");
  pmc_crypto_reset_binding();
  EXPECT_EQ(session.s->send_sync(request(kPduGet, {kSysName}).get(), t.get()), v3RequestSession::kCryptoUnavailable);
  // Registered again and reset once more, so this request and every later test find the crypto
  // entries.
  morva::platform::crypt_register_module();
  pmc_crypto_reset_binding();
  EXPECT_EQ(session.s->send_sync(request(kPduGet, {kSysName}).get(), t.get()), 0);
}

// GETNEXT steps, a Counter64 with both halves, an exception value and a
// SET whose octets hold a zero byte, all through the packet form.
TEST_F(V3Session, ValuesBothWays) {
  Session session;
  auto user = morva::test::find_snmp_user("shaaes");
  // GETNEXT on 1.3.6.1.2.1.1.4 must step to its first instance, sysContact (…1.4.0). The other two
  // names check that the call succeeds with three bindings.
  auto p = request(kPduGetNext, {"1.3.6.1.2.1.1.4", kBig, "1.3.6.1.2.1.1.99"});
  ASSERT_EQ(session.s->send_sync(p.get(), target_for(user).get()), 0);
  ASSERT_EQ(p->get_var_bind_list()->count(), 3u);
  IPmsVarBindList* list = p->get_var_bind_list();
  PmsOwn<IPmsOctetBuffer> first = list->get_at(0)->get_oid()->to_text_buffer(nullptr);
  EXPECT_STREQ(first->c_str(), kSysContact);

  // kBig holds a Counter64 value, while 1.3.6.1.2.1.1.99.0 does not exist and must come back as an
  // exception value.
  p = request(kPduGet, {kBig, "1.3.6.1.2.1.1.99.0"});
  ASSERT_EQ(session.s->send_sync(p.get(), target_for(user).get()), 0);
  IPmsAsnValue* big = p->get_var_bind_list()->get_at(0)->get_value();
  ASSERT_EQ(big->get_tag(), kPmsCounter64);
  // Traced: 12345678901234 = 2874 × 2^32 + 1942892530, so the high half must be 2874 and the low
  // half 1942892530.
  EXPECT_EQ(big->get_high(nullptr), static_cast<std::uint32_t>(12345678901234ull >> 32));
  EXPECT_EQ(big->get_low(nullptr), static_cast<std::uint32_t>(12345678901234ull & 0xFFFFFFFFu));
  std::int32_t missing = p->get_var_bind_list()->get_at(1)->get_value()->get_tag();
  // Either exception tag is accepted, since the agent may call a missing object or a missing
  // instance.
  EXPECT_TRUE(missing == kPmsNoSuchObject || missing == kPmsNoSuchInstance) << missing;

  // The packet form carries its own PDU and target, so send_sync takes only the packet.
  PmsOwn<IPmsSnmpPacket> packet = pms_create_snmp_packet(nullptr);
  PmsOwn<IPmsPdu> set = request(kPduSet, {});
  PmsOwn<IPmsAsnValue> v = pms_create_value(kPmsOctetString, nullptr);
  // The zero byte sits inside the value, and set_bytes is given the length 4, so the zero is part
  // of the data and does not end it.
  const char bytes[] = {'r', 'o', 0, 'm'};
  v->set_bytes(bytes, 4);
  set->append_new(pms_create_oid_from_string(kSysContact, nullptr), std::move(v));
  packet->set_pdu(std::move(set));
  packet->set_target(target_for(user));
  ASSERT_EQ(session.s->send_sync(packet.get()), 0);
  ASSERT_NE(packet->get_pdu(), nullptr);
  EXPECT_EQ(packet->get_pdu()->get_error_status(), 0);
  auto sets = agent_->sets();
  ASSERT_FALSE(sets.empty());
  // The agent's record of the last SET must show the zero byte as "00", proving that the bytes
  // after "ro" were sent too.
  EXPECT_NE(sets.back().value.find("00"), std::string::npos) << sets.back().value;
}

// An error status marks the binding at the error index; the call itself
// succeeds.
TEST_F(V3Session, ErrorStatusMarksTheBinding) {
  // The first binding is the writable sysContact; the agent refuses the second, sysDescr.
  Session session;
  PmsOwn<IPmsPdu> set = request(kPduSet, {});
  set->append_new(pms_create_oid_from_string(kSysContact, nullptr),
                  pms_create_value_from_string("a", kPmsOctetString, nullptr));
  set->append_new(pms_create_oid_from_string("1.3.6.1.2.1.1.1.0", nullptr),
                  pms_create_value_from_string("b", kPmsOctetString, nullptr));
  ASSERT_EQ(session.s->send_sync(set.get(), target_for(morva::test::find_snmp_user("md5aes")).get()), 0);
  EXPECT_NE(set->get_error_status(), 0);
  // The error index counts from 1: index 2 marks the binding at position 1, and the binding before
  // it is marked kPmsNotProcessed.
  EXPECT_EQ(set->get_error_index(), 2);
  EXPECT_EQ(set->get_var_bind_list()->get_at(1)->get_status(), set->get_error_status());
  EXPECT_EQ(set->get_var_bind_list()->get_at(0)->get_status(), kPmsNotProcessed);
}

// Nothing answers a trap: it is sent and the request returns instead of
// waiting for an answer without end. (An authenticated trap needs the
// user's keys for this side's own engine, which no request sets up: the
// library refuses it, but the request still returns.)
TEST_F(V3Session, TrapIsSentWithoutWaitingForAnAnswer) {
  for (const char* user : {"noauth", "shaaes"}) {
    SCOPED_TRACE(user);
    auto t = target_for(morva::test::find_snmp_user(user), 500);
    auto p = request(kPduTrap, {kSysName});
    // The promise is shared with the thread, so it outlives this loop iteration even when the test
    // gives up waiting.
    auto done = std::make_shared<std::promise<int>>();
    std::future<int> result = done->get_future();
    // The request runs on a detached thread with its own session, so a request that never returns
    // cannot hang the test past the 20-second wait.
    std::thread([done, target = t.get(), pdu = p.get()] {
      Session session;
      done->set_value(session.s->send_sync(pdu, target));
    }).detach();
    if (result.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
      // The request thread still uses them.
      t.release();
      p.release();
      FAIL() << "the trap request never returned";
    }
    const int rc = result.get();
    // Only the user without security must return 0; for shaaes the comment above allows a refusal,
    // as long as the call returns.
    if (std::string(user) == "noauth") {
      EXPECT_EQ(rc, 0);
    }
    // Sending must leave the caller's PDU a trap, since no answer replaces it.
    EXPECT_EQ(p->get_type(), kPduTrap);
  }
}

// Four threads at once, each with its own user; every answer right.
TEST_F(V3Session, FourThreadsAtOnce) {
  const char* names[] = {"md5des", "md5aes", "shades", "shaaes"};
  // Each thread counts its failures in its own slot, so no two threads write the same element.
  std::vector<int> wrong(4, 0);
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([&, i] {
      // One session per thread, with five requests each, so requests from four users overlap in
      // time.
      Session session;
      for (int n = 0; n < 5; ++n) {
        auto p = request(kPduGet, {kSysName, "1.3.6.1.2.1.1.6.0"});
        auto t = target_for(morva::test::find_snmp_user(names[i]));
        // The request fails the round on an error code, a wrong value in either binding, or a
        // target whose security name was changed.
        if (session.s->send_sync(p.get(), t.get()) != 0 || text_of(p.get(), 0) != "corvane-m30-demo" ||
            text_of(p.get(), 1) != "Second floor, east wing" ||
            std::string(t->as_usm()->get_security_name()) != names[i])
          ++wrong[i];
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong, std::vector<int>(4, 0));
}

// An IPv6 agent is reached through the "udp6:[address]:port" peer name.
TEST(V3SessionIpv6, RequestOverIpv6) {
  // This test has its own root and its own agent on ::1, outside the suite's shared agent.
  if (auto why = morva::test::snmp_environment_missing(); !why.empty()) GTEST_SKIP() << why;
  morva::test::TempRoot root;
  SnmpAgentOptions o;
  o.address = "::1";
  SnmpAgent agent(o);
  const SnmpUser& u = morva::test::find_snmp_user("md5aes");
  PmsOwn<IPmsSnmpTarget> t = pms_create_usm_target(nullptr);
  t->set_version(kSnmpV3);
  t->set_timeout(3000);
  t->set_retries(1);
  PmsOwn<IPmcNetworkAddress> a = pmc_create_network_address_from_text("::1", agent.port(), nullptr);
  ASSERT_EQ(a->get_protocol(), IPmcNetworkAddress::kIPv6);
  t->set_address(a.get());
  IPmsUsm* usm = t->as_usm();
  usm->set_security_name(u.name.c_str());
  // Level 2 with auth protocol 1 and priv protocol 2 is the MD5/AES combination that target_for
  // would give md5aes.
  usm->set_security_level(2);
  usm->set_auth_protocol(1);
  usm->set_priv_protocol(2);
  usm->set_auth_pass_phrase(u.auth_pass.c_str());
  usm->set_priv_pass_phrase(u.priv_pass.c_str());
  PmsOwn<IPmsPdu> p = pms_create_pdu(nullptr);
  p->set_type(kPduGet);
  p->append_new(pms_create_oid_from_string(kSysName, nullptr), nullptr);
  Session session;
  ASSERT_EQ(session.s->send_sync(p.get(), t.get()), 0);
  PmsOwn<IPmsOctetBuffer> name = p->get_var_bind_list()->get_at(0)->get_value()->to_text_buffer(nullptr);
  EXPECT_STREQ(name->c_str(), "corvane-m30-demo");
  EXPECT_EQ(t->get_address()->get_protocol(), IPmcNetworkAddress::kIPv6);
  EXPECT_EQ(t->get_address()->get_port(), agent.port());
}

// Engine-ID discovery by broadcast on a namespace's LAN: two agents know
// the user, a third answers the probe but not the request and is left out.
TEST(V3Broadcast, EachKnownAgentAnswersWithItsOwnEngineId) {
  MORVA_SKIP_WITHOUT_NETNS();
  if (auto why = morva::test::snmp_environment_missing(); !why.empty()) GTEST_SKIP() << why;
  morva::test::TempRoot root;
  morva::test::run_in_netns([&](morva::test::NetNamespace& ns) {
    ns.add_lan();
    auto options = [](const char* address, bool knows_user) {
      SnmpAgentOptions o;
      o.lan_address = address;
      // Users are cleared first, so only agents built with knows_user hold the shades user.
      o.users = {};
      if (knows_user) o.users = {morva::test::find_snmp_user("shades")};
      return o;
    };
    SnmpAgent a(options("10.77.0.2/24", true));
    SnmpAgent b(options("10.77.0.3/24", true));
    SnmpAgent stranger(options("10.77.0.4/24", false));

    const SnmpUser& u = morva::test::find_snmp_user("shades");
    PmsOwn<IPmsSnmpTarget> t = pms_create_usm_target(nullptr);
    t->set_version(kSnmpV3);
    // Generous: discovery listens for the whole time of every try, and a
    // loaded machine may answer slowly.
    t->set_timeout(2500);
    t->set_retries(1);
    t->set_address(pmc_create_network_address_from_text("255.255.255.255", 0, nullptr).get());
    t->as_usm()->set_security_name(u.name.c_str());
    // Level 2 with auth protocol 2 and priv protocol 1 is SHA with DES, matching shades.
    t->as_usm()->set_security_level(2);
    t->as_usm()->set_auth_protocol(2);
    t->as_usm()->set_priv_protocol(1);
    t->as_usm()->set_auth_pass_phrase(u.auth_pass.c_str());
    t->as_usm()->set_priv_pass_phrase(u.priv_pass.c_str());
    PmsOwn<IPmsPdu> p = pms_create_pdu(nullptr);
    p->set_type(kPduGet);
    p->append_new(pms_create_oid_from_string(kSysName, nullptr), nullptr);

    Session session;
    IPmsSnmpPacketList* raw = nullptr;
    PmsOwn<IPmsSnmpPacketList> list;
    // The test LAN now and then loses every broadcast to one agent's port
    // (that agent still answers directly); ask again before judging.
    for (int attempt = 0; attempt < 3 && (!list || list->count() < 2); ++attempt) {
      ASSERT_EQ(session.s->send_broad_cast_sync(p.get(), t.get(), &raw), 0);
      list.reset(raw);
      ASSERT_LE(list->count(), 2u);
    }
    ASSERT_EQ(list->count(), 2u);
    std::set<std::string> hosts, engines;
    PmsOwn<IPmsListIterator> it = list->create_iterator(nullptr);
    for (list->rewind(it.get()); IPmsSnmpPacket* packet = list->current(it.get()); list->next(it.get())) {
      hosts.insert(packet->get_target()->get_address()->host_text());
      IPmsOctetBuffer* e = packet->get_target()->as_usm()->get_engine_id();
      // The engine ID is built from its bytes and length, so bytes after a zero are kept.
      engines.insert(std::string(e->c_str(), e->length()));
      PmsOwn<IPmsOctetBuffer> name =
          packet->get_pdu()->get_var_bind_list()->get_at(0)->get_value()->to_text_buffer(nullptr);
      EXPECT_STREQ(name->c_str(), "corvane-m30-demo");
    }
    EXPECT_EQ(hosts, (std::set<std::string>{"10.77.0.2", "10.77.0.3"}));
    // Two distinct engine IDs show that each answer carries the engine of its own agent.
    EXPECT_EQ(engines.size(), 2u);
    EXPECT_EQ(p->get_var_bind_list()->get_at(0)->get_value()->get_tag(), kPmsNull)
        << "the caller's PDU stays a request";

    // Nobody on the broadcast address: an empty list, no error.
    a.pause();
    b.pause();
    stranger.pause();
    t->set_timeout(300);
    raw = nullptr;
    EXPECT_EQ(session.s->send_broad_cast_sync(p.get(), t.get(), &raw), 0);
    ASSERT_NE(raw, nullptr);
    EXPECT_EQ(raw->count(), 0u);
    // This list was never wrapped, so it is released by hand.
    raw->release();
    a.resume();
    b.resume();
    stranger.resume();
  });
}

// Pins how library result codes fold into the engine's codes, for example -24 to -203, the timeout
// code, and -64 and -48 both to -250, the decode error. Several codes share one result, such as
// -46, -35, -33 and -36 all giving -214.
TEST(V3SessionErrors, LibraryErrorTable) {
  struct Case {
    int library, result;
  } cases[] = {{0, 0},      {-66, -10},  {-62, -3},   {-64, -250}, {-48, -250}, {-58, -2},
               {-4, -2},    {-46, -214}, {-35, -214}, {-33, -214}, {-32, -204}, {-25, -204},
               {-24, -203}, {-12, -205}, {-1, -200},  {-65, -200}, {-36, -214}, {-26, -200}};
  for (const auto& c : cases) EXPECT_EQ(v3RequestSession::map_library_error(c.library), c.result) << c.library;
}
