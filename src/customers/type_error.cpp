/*
 * Words a type error from the value's first byte alone; FieldTypeErrorText only builds the target
 * and leaves the sentence to TypeErrorText.
 */
#include "customers/type_error.h"

namespace anmelden {
namespace {

std::string_view KindOf(char first) {
  switch (first) {
    case '{':
      return "object";
    case '[':
      return "array";
    case '"':
      return "string";
    case 't':
    case 'f':
      return "bool";
    default:
      return "number";  // anything else fails the syntax check anyway
  }
}

}  // namespace

std::string TypeErrorText(char first, std::string_view target) {
  std::string text = "json: cannot unmarshal ";
  text += KindOf(first);
  text += " into ";
  text += target;
  return text;
}

// For '5' and the key "plz" this gives "json: cannot unmarshal number into field kunden.plz of
// type string".
std::string FieldTypeErrorText(char first, std::string_view json_key) {
  std::string target = "field kunden.";
  target += json_key;
  target += " of type string";
  return TypeErrorText(first, target);
}

}  // namespace anmelden
