// demo-40-document-sheet <machine root>: opens the demo printer's document
// sheet through its interface library and the common property-sheet
// component, headless, and writes a PNG picture of the sheet with its
// first page.
#include <cstdio>
#include <string>
#include <vector>

#include "win/machine_root.h"
#include "win/win.h"

// Runs in a fixed order: help check, machine root, printer, entry point, then the scripted sheet.
// It exits with 0 on success or help, 2 without a root argument, and 1 when the printer is not
// installed, the entry point is missing or no picture was written.
int main(int argc, char** argv) {
  // --help is answered before anything is read or written.
  for (int i = 1; i < argc; ++i)
    if (std::string(argv[i]) == "--help" || std::string(argv[i]) == "-h") {
      std::fputs(
          "usage: demo-40-document-sheet <machine root>\n"
          "\n"
          "Opens the demo printer's document sheet through its interface library and the\n"
          "common property-sheet component, headless, and writes a PNG picture of the\n"
          "sheet with its first page.\n",
          stdout);
      return 0;
    }
  if (argc < 2) {
    std::fprintf(stderr, "usage: demo-40-document-sheet <machine root>\n");
    return 2;
  }
  // The root is set before the printer and the library are opened, and the PNG is written into the
  // same folder.
  morva::platform::set_machine_root(argv[1]);
  const std::string png = std::string(argv[1]) + "/document-sheet.png";
  LPWSTR name = const_cast<LPWSTR>(u"Morva Demo Printer");
  HANDLE printer = nullptr;
  if (!OpenPrinterW(name, &printer, nullptr)) {
    std::fprintf(stderr, "demo-40-document-sheet: the demo printer is not installed\n");
    return 1;
  }
  HMODULE ui = LoadLibraryW(u"morvaui.dll");
  // If LoadLibraryW fails, ui is null and sheets stays null as well, so both failures end in the
  // one message below.
  auto sheets = ui ? morva_proc_as<PFNPROPSHEETUI>(GetProcAddress(ui, "DrvDocumentPropertySheets")) : nullptr;
  if (!sheets) {
    std::fprintf(stderr, "demo-40-document-sheet: morvaui.dll has no document sheets\n");
    return 1;
  }
  std::vector<BYTE> devmode(1604);
  // The header's output size, 1604, matches the buffer above. DM_COPY | DM_PROMPT ask for the
  // sheet to be shown and its result copied into that buffer.
  DOCUMENTPROPERTYHEADER header{sizeof header, 0, printer, name, nullptr,
                                reinterpret_cast<PDEVMODEW>(devmode.data()), 1604, DM_COPY | DM_PROMPT};
  bool written = false;
  std::u16string title;
  // The script is armed before CommonPropertySheetUIW is called. It records the title and the
  // picture, then presses Cancel so that the modal call returns without a user.
  morva::platform::ui::script_modal([&](HWND sheet) {
    title = morva::platform::ui::text(sheet);
    written = morva::platform::ui::write_png(sheet, png);
    morva::platform::ui::press_cancel(sheet);
  });
  DWORD result = 0;
  // No owner window is passed. A negative answer counts as failure below.
  const LONG answer = CommonPropertySheetUIW(nullptr, sheets, reinterpret_cast<LPARAM>(&header), &result);
  // The library and the printer are released before the result is checked, so both paths free
  // them.
  FreeLibrary(ui);
  ClosePrinter(printer);
  // written stays false when the script never ran or write_png failed, so a missing picture fails
  // even when answer is not negative.
  if (answer < 0 || !written) {
    std::fprintf(stderr, "demo-40-document-sheet: the sheet could not be shown (%ld)\n", static_cast<long>(answer));
    return 1;
  }
  std::string ascii(title.begin(), title.end());
  std::printf("document sheet \"%s\" shown headless; its first page: %s\n", ascii.c_str(), png.c_str());
  return 0;
}
