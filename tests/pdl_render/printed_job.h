// Jobs of the printed-job rule: the marked document of a rule::Job as
// print-host JSON, printed on the banner model, and the printed sides read
// back for the rule (the renderer's pictures, and the tray and sheet
// changes of each page begin in the decoded spool file).
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "banner_printer.h"
#include "gfx_print_job.h"
#include "pdl_render.h"
#include "png_file.h"
#include "printed_job_rule.h"
#include "printer_dc.h"
#include "temp_root.h"

namespace morva::test {

// Installs the model a rule job is printed on into `folder`.
inline void InstallRuleModel(rule::Model model, const std::string& folder) {
  switch (model) {
    case rule::Model::kCollating: InstallBannerPrinter(folder, 0x01020000); break;
    case rule::Model::kOld: {
      // The banner model's trays and page list, without driver collation,
      // at a language version without the sheet change.
      InstallDemoPrinterWith(folder, [](nlohmann::json& d) {
        AddBannerTrays(d);
        SetLanguageVersion(d, 0x01010501);
      });
      break;
    }
    case rule::Model::kShipped: {
      // As the installer leaves it: the shipped database and the printer's
      // own default settings.
      std::string error;
      ASSERT_TRUE(gfx_demo::install_demo_printer(MORVA_BIN_DIR, &error)) << error;
      break;
    }
  }
}

inline std::string RuleDocument(const rule::Job& job, const std::string& printer) {
  using rule::Layout;
  // The tray setting 265 names, on a model that offers it (the shipped one
  // feeds the pages from its default source, the page tray).
  std::map<int, std::string> s{{265, std::to_string(rule::kPageTray)}};
  if (job.model != rule::Model::kShipped) s[13] = "15";
  switch (job.layout) {
    case Layout::kOneUp: break;
    case Layout::kTwoUp: s[295] = "2", s[264] = "3"; break;
    case Layout::kFourUp: s[295] = "4", s[264] = "3"; break;
    case Layout::kBookletPortrait:
    case Layout::kBookletLandscape: s[321] = "2"; break;
    case Layout::kBookletTwoUp: s[321] = "2", s[295] = "2", s[264] = "3"; break;
    case Layout::kPoster2x2: s[321] = "1", s[296] = "\"0x0202\""; break;
    case Layout::kStrip1x3: s[321] = "1", s[296] = "\"0x0103\""; break;
  }
  if (job.paper == rule::Paper::kOutputLetter) s[262] = "1";
  switch (job.on_page) {
    case rule::OnPage::kNothing: break;
    case rule::OnPage::kHeader:
      s[1333] = "1";
      for (int id = 1296; id <= 1301; ++id) s[id] = "1";
      s[351] = "257", s[352] = "513", s[353] = "769", s[354] = "259", s[355] = "515", s[356] = "771";
      // Letters large and bold enough for the rule to read the side number.
      s[358] = "\"DejaVu Sans\"", s[359] = std::to_string(rule::kHeaderPoints), s[360] = "700";
      break;
    case rule::OnPage::kPageStamp:
    case rule::OnPage::kPageStampRight:
    case rule::OnPage::kLongStamp:
    case rule::OnPage::kSheetStamp:
      s[297] = "\"Mark\"", s[299] = "\"" + std::string(job.stamp_text()) + "\"", s[301] = "0", s[1286] = "0";
      s[306] = job.on_page == rule::OnPage::kSheetStamp ? "12" : std::to_string(job.stamp_points());
      s[1288] = job.on_page == rule::OnPage::kSheetStamp ? "1" : "0";
      if (job.page_stamp()) s[303] = std::to_string(job.stamp_position());
      break;
  }
  switch (job.inserted) {
    case rule::Inserted::kNone: break;
    case rule::Inserted::kBannerPage: s[404] = "1", s[407] = std::to_string(rule::kBannerTray); break;
    case rule::Inserted::kBannerSheet: s[405] = "1", s[408] = std::to_string(rule::kBannerSheetTray); break;
    case rule::Inserted::kBannerFirstPage:
      s[404] = "1", s[407] = std::to_string(rule::kBannerTray), s[1340] = "1";
      break;
    case rule::Inserted::kSeparator: {
      s[406] = "1", s[409] = std::to_string(rule::kSeparatorTray);
      int id = 1834;
      for (int side : rule::SeparatorSides(job.page_count)) s[id++] = std::to_string(side);
      break;
    }
  }
  if (job.booklet_sheets) s[446] = "2", s[323] = std::to_string(job.booklet_sheets);
  if (job.tile_marks) s[1285] = "1";
  if (job.reverse) s[1312] = "1";
  if (job.zoom) s[1281] = "1", s[263] = std::to_string(job.zoom);
  if (job.binding) s[437] = std::to_string(job.binding);
  if (job.nup_orientation) s[294] = std::to_string(job.nup_orientation);
  // A paper kind the banner model's database has no record for.
  if (job.banner_tray == 1) s[266] = "6";
  // Values the model refuses: a zoom past its range, an order it lacks.
  if (job.refused == 1) s[1281] = "1", s[263] = "500";
  if (job.refused == 2) s[1312] = "2";
  if (job.sides == 2) s[16] = "2";
  if (job.copies > 1) s[12] = std::to_string(job.copies), s[18] = job.collate ? "1" : "0";
  std::string ddmid;
  for (const auto& [id, v] : s) ddmid += (ddmid.empty() ? "\"" : ", \"") + std::to_string(id) + "\": " + v;
  const bool landscape = job.document_landscape();
  // A paper of its own size: the document's, or the one page's.
  const auto [width, length] = job.asked_size();
  const std::string own_size = R"("dmPaperSize": 256, "dmPaperWidth": )" + std::to_string(width) +
                               R"(, "dmPaperLength": )" + std::to_string(length);
  std::string document;
  if (landscape) document = R"("dmOrientation": 2)";
  if (job.document_size()) document += (document.empty() ? "" : ", ") + own_size;
  std::string json = R"({"printer": ")" + printer + R"(", "document": ")" + rule::kDocumentName + R"(", "units": "px", "ddmid": {)" + ddmid +
                     "}, " + (document.empty() ? "" : R"("devmode": {)" + document + "}, ") + R"("pages": [)";
  const std::vector<rule::Page> pages = job.pages();
  for (std::size_t i = 0; i < pages.size(); ++i) {
    const rule::Page& p = pages[i];
    std::string devmode;
    if (p.landscape != landscape) devmode = std::string(R"("dmOrientation": )") + (p.landscape ? "2" : "1");
    if (p.letter) devmode += std::string(devmode.empty() ? "" : ", ") + R"("dmPaperSize": 1, "dmFormName": "Letter")";
    if (p.own_size) devmode += (devmode.empty() ? "" : ", ") + own_size;
    json += std::string(i ? ", " : "") + "{" + (devmode.empty() ? "" : R"("devmode": {)" + devmode + "}, ") +
            R"("ops": [)" + rule::MarkedPageOps(static_cast<int>(i), p.w, p.h) + "]}";
  }
  return json + "]}";
}

// The paper the driver prints a size of its own on (tenths of a
// millimetre), as a DC made on a document's DEVMODE asking for it reports
// it: the size itself where the model takes it, else the paper the driver
// takes in its place.
inline rule::PaperSize DriverPaper(const std::string& printer, std::pair<int, int> size) {
  const std::u16string name(printer.begin(), printer.end());
  const std::map<std::string, std::string> fields{{"dmPaperSize", "256"},
                                                  {"dmPaperWidth", std::to_string(size.first)},
                                                  {"dmPaperLength", std::to_string(size.second)}};
  std::vector<BYTE> devmode;
  std::string error;
  rule::PaperSize out;
  if (!print_host::build_document_devmode(name, fields, {}, &devmode, &error)) {
    ADD_FAILURE() << "the DEVMODE of a " << size.first << " x " << size.second << " paper: " << error;
    return out;
  }
  const auto dc = print_host::PrinterDc::create(name, reinterpret_cast<const DEVMODEW*>(devmode.data()), &error);
  if (!dc) {
    ADD_FAILURE() << "a DC on a " << size.first << " x " << size.second << " paper: " << error;
    return out;
  }
  const HDC hdc = dc->hdc();
  out.w = GetDeviceCaps(hdc, PHYSICALWIDTH), out.h = GetDeviceCaps(hdc, PHYSICALHEIGHT);
  out.area_w = GetDeviceCaps(hdc, HORZRES), out.area_h = GetDeviceCaps(hdc, VERTRES);
  out.left = GetDeviceCaps(hdc, PHYSICALOFFSETX), out.top = GetDeviceCaps(hdc, PHYSICALOFFSETY);
  EXPECT_EQ(GetDeviceCaps(hdc, LOGPIXELSX), 600) << "the rule's papers are counted at 600 dpi";
  if (dc->devmode().size() >= sizeof(DEVMODEW)) {
    const auto* dm = reinterpret_cast<const DEVMODEW*>(dc->devmode().data());
    // A size of its own has no form name of a paper.
    if (dm->dmPaperSize != 256 && dm->dmPaperSize != 0)
      for (const char16_t* c = dm->dmFormName; *c && c < dm->dmFormName + 32; ++c) out.name += static_cast<char>(*c);
  }
  return out;
}

// The sides of a printed job as the rule reads them; pictures at `dpi`,
// kept as <folder>/<name>-<n>.png when a folder is given.
inline rule::Printed ReadPrinted(const print_host::PrintResult& r, double dpi, const std::string& folder = {},
                                 const std::string& name = {}) {
  rule::Printed out;
  out.ok = r.ok;
  out.error = r.error + (r.failed_entry.empty() ? "" : " " + r.failed_entry);
  for (const auto& w : r.warnings) out.warnings.push_back(w.text);
  if (!r.ok) return out;
  const std::vector<std::uint8_t> bytes = read_bytes(platform::job_spool_file(r.job_id));
  bool change = false;
  int duplex = -1;
  // The items are read as they are decoded and let go.
  auto read = [&](std::vector<tools::PdlItem>& items) {
    for (const tools::PdlItem& i : items) {
      if (i.kind == tools::PdlItem::HeaderLine) {
        const std::string copies = "@PJL SET COPIES=", qty = "@PJL SET QTY=";
        if (i.text.rfind(copies, 0) == 0) out.printer_copies = std::atoi(i.text.c_str() + copies.size());
        if (i.text.rfind(qty, 0) == 0) out.printer_uncollated = std::atoi(i.text.c_str() + qty.size()) == 1;
      }
      if (i.kind != tools::PdlItem::Operator) continue;
      if (i.text == "FC") change = true;
      if (i.text == "FH" && !i.operands.empty()) duplex = static_cast<int>(i.operands[0].i);
      if (i.text == "Ec") {
        rule::Side s;
        s.tray = i.operands.size() > 1 ? static_cast<int>(i.operands[1].i) : -1;
        s.sheet_change = change;
        s.duplex = duplex;
        change = false;
        out.sides.push_back(std::move(s));
      }
    }
    items.clear();
    return true;
  };
  tools::PdlDecodeOptions dopt;
  dopt.on_items = read;
  tools::PdlDecodeResult d = tools::DecodeSpoolFile(bytes.data(), bytes.size(), dopt);
  EXPECT_TRUE(d.ok) << d.error;
  read(d.items);
  tools::PdlRenderOptions opt;
  opt.dpi = dpi;
  tools::PdlRenderResult rendered = tools::RenderSpoolFile(bytes.data(), bytes.size(), opt);
  EXPECT_TRUE(rendered.ok) << rendered.error;
  EXPECT_EQ(rendered.pages.size(), out.sides.size()) << "a picture for every page begin";
  for (std::size_t k = 0; k < rendered.pages.size() && k < out.sides.size(); ++k) {
    tools::RenderedPage& p = rendered.pages[k];
    out.sides[k].w = p.width, out.sides[k].h = p.height;
    out.sides[k].rgb = std::move(p.rgb);
    if (!folder.empty()) {
      std::vector<unsigned char> rgba;
      rgba.reserve(out.sides[k].rgb.size() / 3 * 4);
      const auto& rgb = out.sides[k].rgb;
      for (std::size_t q = 0; q < rgb.size(); q += 3) rgba.insert(rgba.end(), {rgb[q], rgb[q + 1], rgb[q + 2], 255});
      write_rgba_png(folder + "/" + name + "-" + std::to_string(k + 1) + ".png", p.width, p.height, rgba);
    }
  }
  out.sides.resize(std::min(out.sides.size(), rendered.pages.size()));
  return out;
}

}  // namespace morva::test
