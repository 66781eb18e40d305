// Device tables with holes, read through the PSW functions against a real
// agent serving the demo device: a row that lacks a cell keeps its own
// values, the lacking cell reads as absent (0, an empty text), and every
// other row reads as it does without the hole. Each column of every table
// the reader walks loses a cell in turn, in its first, a middle or its
// last row.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "devlink_library.h"
#include "netns_test.h"
#include "snmp_agent.h"

namespace {

using devlink_test::Devlink;

constexpr const char* kAgent = "127.0.0.1";

// A table as the PSW functions read it: its records as bytes, one a row.
struct Table {
  const char* name;
  std::vector<std::string> columns;  // the columns the reader walks
  std::function<int32_t(Devlink&, PSWHANDLE, std::vector<std::string>*)> read;
};

template <class Record>
std::function<int32_t(Devlink&, PSWHANDLE, std::vector<std::string>*)> records(
    int32_t (*Devlink::*count)(PSWHANDLE, int32_t*), int32_t (*Devlink::*get)(PSWHANDLE, int32_t, Record*)) {
  return [count, get](Devlink& d, PSWHANDLE h, std::vector<std::string>* out) {
    int32_t n = 0;
    if (int32_t r = (d.*count)(h, &n)) return r;
    for (int32_t i = 0; i < n; ++i) {
      Record rec;
      std::memset(&rec, 0, sizeof rec);
      if (int32_t r = (d.*get)(h, i, &rec)) return r;
      out->emplace_back(reinterpret_cast<const char*>(&rec), sizeof rec);
    }
    return 0;
  };
}

std::vector<std::string> columns(const std::string& entry, std::initializer_list<int> numbers) {
  std::vector<std::string> out;
  for (int n : numbers) out.push_back(entry + "." + std::to_string(n));
  return out;
}

const std::vector<Table>& tables() {
  static const std::vector<Table> all = {
      {"storage", columns("1.3.6.1.2.1.25.2.3.1", {2, 4, 5, 3}),
       records<PSWStorageInfo>(&Devlink::PSWGetNumberOfStorageInfo, &Devlink::PSWGetStorageInfo)},
      {"device", columns("1.3.6.1.2.1.25.3.2.1", {2, 5, 3}),
       records<PSWDeviceInfo>(&Devlink::PSWGetNumberOfDeviceInfo, &Devlink::PSWGetDeviceInfo)},
      {"input tray", columns("1.3.6.1.2.1.43.8.2.1", {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 18, 21, 22}),
       records<PSWInputTrayInfo>(&Devlink::PSWGetNumberOfInputTrayInfo, &Devlink::PSWGetInputTrayInfo)},
      {"output tray", columns("1.3.6.1.2.1.43.9.2.1", {2, 6, 7, 12}),
       records<PSWOutputTrayInfo>(&Devlink::PSWGetNumberOfOutputTrayInfo, &Devlink::PSWGetOutputTrayInfo)},
      {"supply", columns("1.3.6.1.2.1.43.11.1.1", {5, 7, 8, 9, 6}),
       records<PSWTonerInfo>(&Devlink::PSWGetNumberOfTonerInfo, &Devlink::PSWGetTonerInfo)},
      {"alert", columns("1.3.6.1.2.1.43.18.1.1", {2, 4, 5, 6, 7, 8}),
       records<PSWAlertInfo>(&Devlink::PSWGetNumberOfAlertInfo, &Devlink::PSWGetAlertInfo)},
  };
  return all;
}

// The row indexes of a column in the demo device's data, as OID texts.
std::vector<std::string> rows_of(const morva::test::FixtureData& data, const std::string& column) {
  std::vector<std::string> out;
  const std::string prefix = column + ".";
  for (const auto& e : data.entries()) {
    const std::string oid = morva::test::wire::oid_text(e.oid);
    if (oid.rfind(prefix, 0) == 0) out.push_back(oid.substr(prefix.size()));
  }
  return out;
}

class PswTableHoles : public ::testing::Test {
 protected:
  void SetUp() override {
    if (auto why = morva::test::snmp_environment_missing(); !why.empty()) GTEST_SKIP() << why;
    MORVA_SKIP_WITHOUT_NETNS();
  }

  // Every table read from the demo device with the fixture text added,
  // and the fax-over-SIP unit's state among the device's options (its row
  // of the unit table, found by its index).
  std::vector<std::vector<std::string>> read_all(const std::string& fixture_text, long* sip_status = nullptr) {
    std::vector<std::vector<std::string>> out(tables().size());
    morva::test::run_in_netns([&](morva::test::NetNamespace&) {
      morva::test::SnmpAgentOptions o;
      o.port = 161;
      o.fixture_text = fixture_text;
      morva::test::SnmpAgent agent(o);
      PSWHANDLE h = nullptr;
      ASSERT_EQ(d_.PSWInit(&h), 0);
      ASSERT_EQ(d_.PSWInitDevice(h, kAgent, 1, 5000, 2), 0);
      for (std::size_t t = 0; t < tables().size(); ++t)
        EXPECT_EQ(tables()[t].read(d_, h, &out[t]), 0) << tables()[t].name;
      if (sip_status) {
        EXPECT_EQ(d_.PSWRefreshOptions(h), 0);
        EXPECT_EQ(d_.PSWGetOptionValueInteger(h, "FAXSIPStatus", 0, sip_status), 0);
      }
      d_.PSWUnInit(h);
    });
    return out;
  }

  Devlink d_;
};

TEST_F(PswTableHoles, EachRowKeepsItsOwnValues) {
  const auto data = morva::test::FixtureData::load(morva::test::fixture_path("demo_device.fixture"));
  long sip = -1;
  const auto whole = read_all("", &sip);
  for (std::size_t t = 0; t < tables().size(); ++t) ASSERT_FALSE(whole[t].empty()) << tables()[t].name;
  std::size_t turns = 0;
  for (const Table& t : tables()) turns = std::max(turns, t.columns.size());
  // Turn k: every table loses a cell of its column k (the columns taken
  // round), in its row k (the rows taken round).
  for (std::size_t k = 0; k < turns; ++k) {
    std::string holes;
    std::vector<std::string> where(tables().size());
    for (std::size_t t = 0; t < tables().size(); ++t) {
      const Table& table = tables()[t];
      const std::string& column = table.columns[k % table.columns.size()];
      const auto rows = rows_of(data, column);
      ASSERT_FALSE(rows.empty()) << column;
      where[t] = column + "." + rows[k % rows.size()];
      holes += "@delete " + where[t] + "\n";
    }
    long sip_now = -1;
    const auto read = read_all(holes, &sip_now);
    // Unless the hole is the unit's own state, it keeps it.
    if (where[1] != "1.3.6.1.2.1.25.3.2.1.5.141") EXPECT_EQ(sip_now, sip) << "without " << where[1];
    for (std::size_t t = 0; t < tables().size(); ++t) {
      SCOPED_TRACE(std::string(tables()[t].name) + " without " + where[t]);
      // A row read from the device matches the next row of the whole
      // table, its bytes the same or absent (0); only the holed row may
      // differ, or be left out where its table keeps rows of one kind (the
      // supplies that are toner) and the hole is the kind.
      const auto& got = read[t];
      const auto& own = whole[t];
      auto same_or_absent = [](const std::string& a, const std::string& b) {
        for (std::size_t i = 0; i < a.size(); ++i)
          if (a[i] != b[i] && a[i] != 0) return false;
        return true;
      };
      std::size_t j = 0, changed = 0, left_out = 0;
      for (std::size_t i = 0; i < got.size(); ++i) {
        while (j < own.size() && !same_or_absent(got[i], own[j])) ++j, ++left_out;
        ASSERT_LT(j, own.size()) << "row " << i << " holds values of no row of the table";
        changed += got[i] != own[j];
        ++j;
      }
      left_out += own.size() - j;
      EXPECT_LE(changed + left_out, 1u) << got.size() << " rows of " << own.size();
    }
  }
}

}  // namespace
