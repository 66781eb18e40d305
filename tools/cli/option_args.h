// The arguments of a program with "--option=value" given as "--option"
// "value" for each option that takes a value, so that both spellings are
// read alike. Other arguments stand as they are ("--quiet=1" is still an
// unknown argument; a file name holding '=' is no option).
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace morva::cli {

inline std::vector<std::string> option_args(int argc, char** argv, std::initializer_list<std::string_view> valued) {
  std::vector<std::string> out;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const size_t eq = a.rfind("--", 0) == 0 ? a.find('=') : std::string::npos;
    bool split = false;
    if (eq != std::string::npos)
      for (std::string_view name : valued) split = split || std::string_view(a).substr(0, eq) == name;
    if (split) {
      out.push_back(a.substr(0, eq));
      out.push_back(a.substr(eq + 1));
    } else {
      out.push_back(a);
    }
  }
  return out;
}

// The same as an argc and argv to parse as before (the program's name first).
class OptionArgv {
 public:
  OptionArgv(int argc, char** argv, std::initializer_list<std::string_view> valued)
      : text_(option_args(argc, argv, valued)) {
    text_.insert(text_.begin(), argc > 0 ? argv[0] : "");
    for (std::string& t : text_) pointers_.push_back(t.data());
    pointers_.push_back(nullptr);
  }
  OptionArgv(const OptionArgv&) = delete;
  OptionArgv& operator=(const OptionArgv&) = delete;
  int argc() const { return static_cast<int>(text_.size()); }
  char** argv() { return pointers_.data(); }

 private:
  std::vector<std::string> text_;
  std::vector<char*> pointers_;
};

}  // namespace morva::cli
