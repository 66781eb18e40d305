// Jobs side by side on one machine root: a job whose driver keeps files of
// its own (pages recorded for reverse order) prints what it prints alone
// while another print host, or another thread, prints on the same root;
// each print names only its own jobs.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "gfx_print_job.h"
#include "image_test_pictures.h"
#include "png_file.h"
#include "win/win.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using morva::gfx_demo::kDemoPrinter;

std::string file_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The demo printer's vector sample of `pages` pages with settings by DDMID.
std::string vector_document(int pages, const std::string& ddmid) {
  std::string doc = morva::gfx_demo::sample_vector_document(kDemoPrinter, pages);
  return doc.insert(doc.find("\"pages\""), "\"ddmid\": {" + ddmid + "}, ");
}

// A print host run started and left running; its output goes to files.
class Host {
 public:
  Host(const std::string& root, const std::string& document, const std::string& tag)
      : out_(root + "/" + tag + ".out"), err_(root + "/" + tag + ".err") {
    const std::string host = std::string(MORVA_BIN_DIR) + "/morva-print-host";
    std::vector<std::string> args{host, "--root", root, document};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (posix_spawn(&pid_, host.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid_ = 0;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Host() {
    if (pid_ && !ended_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  bool running() {
    if (!pid_ || ended_) return false;
    ended_ = waitpid(pid_, &status_, WNOHANG) == pid_;
    return !ended_;
  }
  void signal(int s) const { kill(pid_, s); }
  // Waits for the end: the exit code (-1 when it did not exit).
  int wait() {
    if (!pid_) return -1;
    if (!ended_ && waitpid(pid_, &status_, 0) != pid_) return -1;
    pid_ = 0;
    ended_ = false;
    return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
  }
  std::string out() const { return file_text(out_); }
  std::string err() const { return file_text(err_); }

 private:
  std::string out_, err_;
  pid_t pid_ = 0;
  bool ended_ = false;  // reaped by running()
  int status_ = 0;
};

// The driver's temp files: its temp folder, the same for the print hosts
// this process starts on the root.
std::vector<std::string> temp_files(const std::string&) {
  WCHAR dir[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, dir);
  std::vector<std::string> out;
  std::error_code ec;
  for (auto it = fs::directory_iterator(morva::platform::native_path(dir), ec); !ec && it != fs::directory_iterator();
       it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.size() > 4 && (name.rfind("QZP", 0) == 0 || name.rfind("qzp", 0) == 0) && name.ends_with(".tmp"))
      out.push_back(it->path().string());
  }
  return out;
}

std::string job_listing(DWORD job) {
  return morva::test::MaskedListing(morva::test::ReadSpoolFile(morva::platform::job_spool_file(job)));
}

std::string spooled(DWORD job) { return "job " + std::to_string(job) + " spooled\n"; }

// A long reverse-order job in one print host while a second host prints a
// page on the same root: the second job's start (which purges temp files
// earlier jobs left behind) leaves the first job's page recording alone,
// and each host names only its own job, whether the first runs to its end
// or its user stops it.
TEST(SideBySide, TwoHostsPrintOnOneRootAndEachNamesItsOwnJob) {
  morva::test::TempRoot root;
  morva::test::InstallDemoPrinter();
  const std::string long_doc = root.path() + "/long.json", page_doc = root.path() + "/page.json";
  std::ofstream(page_doc) << vector_document(1, "");
  // What a document prints alone.
  auto print_alone = [&](const std::string& doc) {
    Host alone(root.path(), doc, "alone");
    EXPECT_EQ(alone.wait(), 0) << alone.err();
    const DWORD job = morva::platform::spool_last_job(kDemoPrinter);
    EXPECT_EQ(alone.out(), spooled(job));
    return job_listing(job);
  };
  const std::string page_alone = print_alone(page_doc);
  std::map<int, std::string> long_alone;  // by page count
  struct Case {
    const char* what;
    int stop;  // a signal the long job's user sends once the page is printed, or 0
  } cases[] = {{"the long job runs to its end", 0}, {"the long job's user stops it (Ctrl-C)", SIGINT}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The long job must still be printing when the second host's page is
    // done; on a machine too busy for that the row is printed again with a
    // longer job.
    for (int pages = 4000;; pages *= 2) {
      ASSERT_LE(pages, 32000) << "the long job never outlasted the second host's one page";
      std::ofstream(long_doc) << vector_document(pages, R"("1312": 1)");
      if (!long_alone.contains(pages)) long_alone[pages] = print_alone(long_doc);
      Host first(root.path(), long_doc, "first");
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
      while (temp_files(root.path()).empty() && first.running() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      ASSERT_FALSE(temp_files(root.path()).empty()) << "the long job recorded no page: " << first.err();
      const DWORD first_job = morva::platform::spool_last_job(kDemoPrinter);
      Host second(root.path(), page_doc, "second");
      ASSERT_EQ(second.wait(), 0) << second.err();
      const DWORD second_job = morva::platform::spool_last_job(kDemoPrinter);
      ASSERT_GT(second_job, first_job);
      EXPECT_EQ(second.out(), spooled(second_job));
      EXPECT_EQ(job_listing(second_job), page_alone);
      const bool overlapped = first.running();
      if (c.stop && overlapped) first.signal(c.stop);
      const int code = first.wait();
      // A stop that came as the job ended finds it done: its print then
      // names its own job alone, as the first row.
      if (c.stop && overlapped && code != 0) {
        EXPECT_EQ(code, 1);
        EXPECT_EQ(first.out(), "");
        // One line, the stop alone: no other host's job is named.
        const std::string err = first.err();
        EXPECT_TRUE(err.ends_with(": interrupted by SIGINT (Ctrl-C); the job was cancelled\n")) << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
      } else {
        EXPECT_EQ(code, 0) << first.err();
        EXPECT_EQ(first.out(), spooled(first_job));
        EXPECT_EQ(job_listing(first_job), long_alone[pages]);
      }
      EXPECT_TRUE(temp_files(root.path()).empty());
      if (overlapped) break;
    }
  }
}

// A full disk under the machine root, made by the test: the root copied
// onto a small file system of its own, which a file then fills, leaving
// a few bytes to a few pages free, so that the first write refused falls
// on another write of the store or the spool from row to row. A print,
// --jobs, --list and an address file each say that the disk is full (a
// listing may still read), never that the printer is not installed; the
// old address file is kept. Once the file is removed the same root prints
// and no job is left spooling.
TEST(FullDisk, EachCommandSaysTheDiskIsFullAndNoJobStaysSpooling) {
  std::string why;
  const std::vector<std::string> in_namespace = morva::test::private_mount_command(&why);
  if (in_namespace.empty()) GTEST_SKIP() << why;
  morva::test::TempRoot installed;
  morva::test::InstallDemoPrinter();
  const std::string bin = MORVA_BIN_DIR;
  const std::string folder = installed.path() + "-out";
  fs::create_directories(folder);
  const std::string doc = folder + "/doc.json";
  std::ofstream(doc) << vector_document(4, R"("1312": 1)");
  // The root's first job lists the fonts into the store: done before the
  // copy, as a machine that has printed before.
  ASSERT_EQ(morva::test::run_program({bin + "/morva-print-host", "--root", installed.path(), doc}), 0);
  std::uintmax_t used = 0;
  for (const auto& e : fs::recursive_directory_iterator(installed.path()))
    if (e.is_regular_file()) used += e.file_size();
  const std::string script = R"(
    m="$1"; out="$2"; free_kb="$3"
    mount -t tmpfs -o size=$(( $4 / 1024 + 2048 ))k tmpfs "$m" || exit 90
    cp -a "$5" "$m/root" || exit 91
    mkdir -p "$m/root/drive_c/fax" && printf 'old list' > "$m/root/drive_c/fax/a.tmp"
    [ "$8" = 1 ] && rm -f "$m/root/machine.db-shm"
    dd if=/dev/zero of="$m/filler" bs=1k 2>/dev/null
    [ "$free_kb" -gt 0 ] && truncate -s -"$free_kb"k "$m/filler"
    run() { name=$1; shift; "$@" > "$out/$name.out" 2> "$out/$name.err"; echo $? > "$out/$name.code"; }
    run print "$6/morva-print-host" --root "$m/root" "$7"
    run jobs "$6/morva-print-host" --root "$m/root" --jobs "Morva Demo Printer"
    run list "$6/morva-print-host" --root "$m/root" --list
    run fax "$6/morva-fax-addresses" --root "$m/root" 'C:\fax\a.tmp' --to 0301
    cp "$m/root/drive_c/fax/a.tmp" "$out/fax.kept"
    rm "$m/filler"
    run again "$6/morva-print-host" --root "$m/root" "$7"
    run after "$6/morva-print-host" --root "$m/root" --jobs "Morva Demo Printer"
  )";
  const std::string full = "the disk holding the machine root ";
  struct Row {
    int free_kb;
    bool fresh_index;  // the store's shared index file made anew (no process had it open since it was removed)
  } const rows[] = {{0, false}, {0, true}, {4, false}, {4, true}, {8, false}, {16, false}, {24, false}, {32, true},
                    {64, false}};
  for (const Row& row : rows) {
    const std::string name = std::to_string(row.free_kb) + (row.fresh_index ? "-fresh" : "");
    SCOPED_TRACE("KiB free: " + name);
    const std::string out = folder + "/" + name;
    fs::create_directories(out);
    std::vector<std::string> args = in_namespace;
    args.insert(args.end(), {"--", "/bin/sh", "-c", script, "sh", folder + "/mnt", out, std::to_string(row.free_kb),
                             std::to_string(used), installed.path(), bin, doc, row.fresh_index ? "1" : "0"});
    fs::create_directories(folder + "/mnt");
    ASSERT_EQ(morva::test::run_program(args), 0);
    auto said = [&](const std::string& name) {
      return std::pair{std::stoi(file_text(out + "/" + name + ".code")),
                       file_text(out + "/" + name + ".out") + file_text(out + "/" + name + ".err")};
    };
    for (const char* name : {"print", "jobs", "list", "fax"}) {
      SCOPED_TRACE(name);
      const auto [code, text] = said(name);
      EXPECT_EQ(text.find("not installed"), std::string::npos) << text;
      EXPECT_EQ(text.find("error "), std::string::npos) << text;
      EXPECT_EQ(text.find("\tspooling\t"), std::string::npos) << text;
      if (code != 0) EXPECT_NE(text.find(" is full"), std::string::npos) << text;
    }
    // With no page free nothing can be written; with a few the failure
    // falls on a later write, or the job fits.
    if (row.free_kb < 8) EXPECT_EQ(said("print").first, 1) << said("print").second;
    if (said("print").first == 0)
      EXPECT_TRUE(said("print").second.starts_with("job ") && said("print").second.ends_with(" spooled\n"))
          << said("print").second;
    if (row.free_kb < 8) EXPECT_EQ(said("fax").first, 1) << said("fax").second;
    if (said("fax").first != 0) EXPECT_EQ(file_text(out + "/fax.kept"), "old list");
    const auto [again, again_text] = said("again");
    EXPECT_EQ(again, 0) << again_text;
    const auto [after, jobs] = said("after");
    EXPECT_EQ(after, 0) << jobs;
    EXPECT_EQ(jobs.find("\tspooling\t"), std::string::npos) << jobs;
  }
  fs::remove_all(folder);
}

// A full disk at each write of the store that a job makes, one at a time
// (the disk full from that write on): the print fails, and once the disk
// has room again no job of it is left spooling, whichever write failed.
TEST(FullDisk, NoJobStaysSpoolingWhicheverStoreWriteFails) {
  morva::test::TempRoot root;
  morva::test::InstallDemoPrinter();
  const std::string doc = vector_document(2, R"("1312": 1)");
  int failed_writes = 0;
  for (int skip = 0;; ++skip) {
    SCOPED_TRACE("the store's write " + std::to_string(skip + 1) + " fails");
    ASSERT_LT(skip, 200) << "the job never got through";
    morva::platform::inject_store_fault(morva::platform::StoreFault::disk_full, skip);
    const auto r = morva::test::PrintJson(doc, root.path());
    morva::platform::clear_store_faults();
    if (r.ok) break;
    ++failed_writes;
    for (const auto& job : morva::platform::spool_jobs(kDemoPrinter))
      EXPECT_EQ(job.status & JOB_STATUS_SPOOLING, 0u) << "job " << job.id << " left spooling";
  }
  EXPECT_GT(failed_writes, 0);
  // A later job records the failed ones as failed.
  for (const auto& job : morva::platform::spool_jobs(kDemoPrinter))
    EXPECT_TRUE(job.status & (JOB_STATUS_COMPLETE | JOB_STATUS_ERROR)) << "job " << job.id << ": " << job.status;
}

// The listings of every job of one print, from its first job on: the jobs
// of the same printer and document (a fax sends one per destination).
std::string print_listing(DWORD first_job) {
  const auto jobs = morva::platform::spool_jobs(u"");
  const auto first = std::find_if(jobs.begin(), jobs.end(), [&](const auto& j) { return j.id == first_job; });
  if (first == jobs.end()) return "no job " + std::to_string(first_job);
  std::string out;
  for (const auto& j : jobs)
    if (j.id >= first_job && j.printer == first->printer && j.document == first->document)
      out += "job\n" + job_listing(j.id);
  return out;
}

// The first job a print host names ("job N spooled"), or 0.
DWORD first_named_job(const std::string& said) {
  return said.starts_with("job ") ? static_cast<DWORD>(std::stoul(said.substr(4))) : 0;
}

// The sweep: each job kind whose driver writes files of its own, printed
// while a second job, of no such kind or of the same, prints on the same
// root from a second print host or a second thread of the first one's
// process; each job prints byte for byte what it prints alone (time stamps
// masked). CI prints a covering array of the rows (every kind with either
// second party and either second job); MORVA_SIDE_BY_SIDE_FULL=1 prints
// every combination.
enum class Kind { plain, reverse_order, automatic_colour, stored_job, photo_bands, fax_cover };
const char* kind_name(Kind k) {
  switch (k) {
    case Kind::plain: return "plain";
    case Kind::reverse_order: return "reverse_order";
    case Kind::automatic_colour: return "automatic_colour";
    case Kind::stored_job: return "stored_job";
    case Kind::photo_bands: return "photo_bands";
    case Kind::fax_cover: return "fax_cover";
  }
  return "?";
}

struct SweepRow {
  Kind first;
  bool second_process;  // else a second thread of the process printing the first
  bool second_same;     // the second job of the first's kind, else plain
};

std::string row_name(const ::testing::TestParamInfo<SweepRow>& info) {
  return std::string(kind_name(info.param.first)) + (info.param.second_process ? "_process_" : "_thread_") +
         (info.param.second_same ? "same" : "plain");
}

std::vector<SweepRow> sweep_rows() {
  const Kind kinds[] = {Kind::reverse_order, Kind::automatic_colour, Kind::stored_job, Kind::photo_bands,
                        Kind::fax_cover};
  const char* full = std::getenv("MORVA_SIDE_BY_SIDE_FULL");
  std::vector<SweepRow> rows;
  for (size_t i = 0; i < std::size(kinds); ++i)
    for (bool process : {true, false})
      for (bool same : {false, true})
        // The covering rows: per kind, a process with one second job and a
        // thread with the other, alternating from kind to kind.
        if ((full && *full == '1') || same == ((i % 2 == 0) == process)) rows.push_back({kinds[i], process, same});
  return rows;
}

class SideBySideSweep : public ::testing::TestWithParam<SweepRow> {
 public:
  static void SetUpTestSuite() {
    root_ = new morva::test::TempRoot;
    morva::test::InstallDemoPrinter();
    std::string error;
    ASSERT_TRUE(morva::gfx_demo::install_demo_fax_printer(MORVA_BIN_DIR, &error)) << error;
    // A photo over two bands of the driver.
    const int w = 600, h = 900;
    morva::test::write_rgba_png(root_->path() + "/photo.png", w, h,
                                morva::test::rgba_of(morva::test::gradient(w, h)));
  }
  static void TearDownTestSuite() {
    delete root_;
    root_ = nullptr;
  }
  // A document of the kind: long enough to be printing still while a
  // second job prints, as the first job (`scale` times that on a machine
  // too busy for it); one page as the second.
  static std::string document(Kind k, bool first, bool by_host, int scale = 1) {
    // Each kind's pace: a page of automatic colour is recorded and played
    // on its own, a photo is some bands. A second print host takes a
    // second or two to print its page, a second thread a fraction.
    int pages = !first                           ? 1
                : k == Kind::photo_bands       ? 150
                : k == Kind::automatic_colour  ? 200
                : k == Kind::stored_job        ? 4000
                : k == Kind::fax_cover         ? 1500
                                               : 3000;
    if (first && !by_host) pages /= 5;
    if (first) pages *= scale;
    // Each document is named by its kind and role: the jobs of one print
    // are told from the other's by their name.
    const std::string name = std::string(kind_name(k)) + (first ? " first" : " second");
    auto named = [&](std::string doc) {
      const size_t at = doc.find("\"document\": \"") + 13, end = doc.find('"', at);
      return doc.replace(at, end - at, name);
    };
    switch (k) {
      case Kind::plain: return named(vector_document(pages, ""));
      case Kind::reverse_order: return named(vector_document(pages, R"("1312": 1)"));
      case Kind::automatic_colour: return named(vector_document(pages, R"("270": 0)"));
      case Kind::stored_job: return named(vector_document(pages, R"("336": 1)"));
      case Kind::photo_bands: {
        std::string doc = R"({"printer": "Morva Demo Printer", "document": "Photos", "pages": [)";
        for (int i = 0; i < pages; ++i)
          doc += std::string(i ? "," : "") + R"({"ops": [{"op": "image", "file": ")" + root_->path() +
                 R"(/photo.png", "rect": [100, 100, 700, 1000], "bpp": 24}]})";
        return named(doc + "]}");
      }
      case Kind::fax_cover: {
        // A cover page and the pages to each of two destinations, one job
        // each: the pages are recorded and played for every destination.
        // The address file is the print's own (the driver deletes it at
        // the job's end); each print writes it anew (address_file).
        std::string doc = vector_document(pages, R"("375": "C:\\fax\\)" + std::string(first ? "first" : "second") +
                                                     R"(.tmp", "376": 1, "377": 1, "379": 0, "380": 2)");
        return named(doc.replace(doc.find("Morva Demo Printer"), std::string("Morva Demo Printer").size(),
                                 "Morva Demo Fax"));
      }
    }
    return {};
  }
  // Writes the address file a fax document of the kind names, before each
  // of its prints; nothing for other kinds.
  static void address_file(Kind k, bool first) {
    if (k != Kind::fax_cover) return;
    std::string error;
    EXPECT_TRUE(morva::fax_addresses::WriteAddressFile(first ? u"C:\\fax\\first.tmp" : u"C:\\fax\\second.tmp",
                                                       morva::gfx_demo::sample_fax_addresses(), &error))
        << error;
  }
  static std::string file_of(Kind k, bool first, int scale = 1) {
    const std::string path = root_->path() + "/" + kind_name(k) + (first ? "-first" : "-second") + "-" +
                             std::to_string(scale) + ".json";
    if (!fs::exists(path)) std::ofstream(path) << document(k, first, true, scale);
    return path;
  }
  // What a document prints alone, from a print host or from this process.
  static const std::string& alone(Kind k, bool first, bool by_host, int scale = 1) {
    static std::map<std::tuple<Kind, bool, bool, int>, std::string> printed;
    auto& listing = printed[{k, first, by_host, scale}];
    if (!listing.empty()) return listing;
    address_file(k, first);
    if (by_host) {
      Host host(root_->path(), file_of(k, first, scale), "alone");
      EXPECT_EQ(host.wait(), 0) << host.err();
      listing = print_listing(first_named_job(host.out()));
    } else {
      const auto r = morva::test::PrintJson(document(k, first, false, scale), root_->path());
      EXPECT_TRUE(r.ok) << r.error;
      if (r.ok) listing = print_listing(r.job_id);
    }
    return listing;
  }
  static morva::test::TempRoot* root_;
};
morva::test::TempRoot* SideBySideSweep::root_ = nullptr;

// One printing of a row, its first job `scale` times its usual length:
// false when the first job ended before the second was printed, so that
// the row says nothing and is printed again with a longer first job.
bool PrintRow(const SweepRow& row, int scale);

TEST_P(SideBySideSweep, EachJobPrintsAsAlone) {
  for (int scale = 1;; scale *= 2) {
    ASSERT_LE(scale, 8) << "the first job never outlasted the second";
    if (PrintRow(GetParam(), scale) || HasFatalFailure()) break;
  }
}

bool PrintRow(const SweepRow& row, int scale) {
  const Kind second = row.second_same ? row.first : Kind::plain;
  const std::string first_alone = SideBySideSweep::alone(row.first, true, row.second_process, scale);
  const std::string second_alone = SideBySideSweep::alone(second, false, row.second_process);
  EXPECT_FALSE(first_alone.empty());
  EXPECT_FALSE(second_alone.empty());
  if (first_alone.empty() || second_alone.empty()) return true;
  const std::string root = SideBySideSweep::root_->path();
  // The first job prints in a print host, or on a thread of this process;
  // the second starts once the first keeps a file of its own.
  std::unique_ptr<Host> host;
  morva::print_host::PrintResult first_result;
  std::atomic<bool> first_ended{false};
  std::thread first_thread;
  SideBySideSweep::address_file(row.first, true);
  SideBySideSweep::address_file(second, false);
  if (row.second_process) {
    host = std::make_unique<Host>(root, SideBySideSweep::file_of(row.first, true, scale), "first");
  } else {
    first_thread = std::thread([&] {
      first_result = morva::test::PrintJson(SideBySideSweep::document(row.first, true, false, scale), root);
      first_ended = true;
    });
  }
  // A kind may keep its file a page at a time (automatic colour): watched
  // for the whole row.
  std::atomic<bool> kept_files{false}, done{false};
  std::thread watch([&] {
    while (!done) {
      if (!temp_files(root).empty()) kept_files = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!kept_files && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  DWORD second_job = 0;
  bool overlapped = false;
  if (row.second_process) {
    Host second_host(root, SideBySideSweep::file_of(second, false), "second");
    EXPECT_EQ(second_host.wait(), 0) << second_host.err();
    second_job = first_named_job(second_host.out());
    overlapped = host->running();
    EXPECT_EQ(host->wait(), 0) << host->err();
    EXPECT_EQ(host->out().find("job " + std::to_string(second_job) + " "), std::string::npos) << host->out();
    if (const DWORD first_job = first_named_job(host->out())) EXPECT_EQ(print_listing(first_job), first_alone);
    else ADD_FAILURE() << "the first host named no job: " << host->out() << host->err();
  } else {
    const auto r = morva::test::PrintJson(SideBySideSweep::document(second, false, false), root);
    EXPECT_TRUE(r.ok) << r.error;
    second_job = r.job_id;
    overlapped = !first_ended;
    first_thread.join();
    EXPECT_TRUE(first_result.ok) << first_result.error;
    if (first_result.ok) EXPECT_EQ(print_listing(first_result.job_id), first_alone);
  }
  done = true;
  watch.join();
  EXPECT_TRUE(kept_files) << "the first job kept no file of its own";
  EXPECT_EQ(print_listing(second_job), second_alone);
  EXPECT_TRUE(temp_files(root).empty());
  return overlapped;
}

INSTANTIATE_TEST_SUITE_P(Jobs, SideBySideSweep, ::testing::ValuesIn(sweep_rows()), row_name);

}  // namespace
