// The fax address file of a fax job (the file its setting 375 names): the
// cover's subject and comment, and the destinations, first to last.
#pragma once

#include <string>
#include <vector>

namespace morva::fax_addresses {

struct Destination {
  std::u16string number;
  std::u16string name;
  std::u16string company;  // a second line after CR LF
};

struct AddressFile {
  std::u16string subject;
  std::u16string comment;
  std::vector<Destination> destinations;
};

// Writes the list as a "DFAX002" destination list to `path`, a whole
// Windows path of the current machine root (its folder is made when
// missing); `written_as` gets the path in its full form and `file` the
// native file written. False with the reason: a destination without a
// number, a text longer than its field, too many destinations, a path
// that is not a whole Windows path, or a file that cannot be written
// (with the system's reason).
bool WriteAddressFile(const std::u16string& path, const AddressFile& list, std::string* error,
                      std::u16string* written_as = nullptr, std::string* file = nullptr);

}  // namespace morva::fax_addresses
