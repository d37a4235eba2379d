// The registration form: a customer's non-empty fields under their form
// keys, URL-encoded.
#ifndef ANMELDEN_REGISTRATION_FORM_H_
#define ANMELDEN_REGISTRATION_FORM_H_

#include <string>
#include <string_view>

#include "customers/kunde.h"

namespace anmelden {

// Appends `text` escaped for application/x-www-form-urlencoded: letters,
// digits and - _ . ~ stay, the blank becomes +, every other byte %XX.
void AppendFormEscaped(std::string_view text, std::string& out);

// Replaces `body` with the registration form of `kunde`: one pair per
// non-empty field, keys in ascending byte order, joined by "&".
void EncodeForm(const Kunde& kunde, std::string& body);

}  // namespace anmelden

#endif  // ANMELDEN_REGISTRATION_FORM_H_
