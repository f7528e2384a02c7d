// The text-entry element's built-in key-pad charts (E.161 letters), until that element exists.
#include <cstddef>

extern "C" const char* TextEntry_BuiltinChart(int chart, int key) {
  static const char* upper[12] = {" 0",  ".,?!1", "ABC", "DEF",  "GHI", "JKL",
                                  "MNO", "PQRS",  "TUV", "WXYZ", "*",   "#"};
  static const char* lower[12] = {" 0",  ".,?!1", "abc", "def",  "ghi", "jkl",
                                  "mno", "pqrs",  "tuv", "wxyz", "*",   "#"};
  static const char* equation[12] = {"0", "1", "2", "3", "4",    "5",
                                     "6", "7", "8", "9", "*+-/", "#=."};
  if (key < 0 || key > 11) return "";
  switch (chart) {
    case 0:
    case 1:
      return upper[key];
    case 2:
      return lower[key];
    case 3:
      return equation[key];
    default:
      return "";
  }
}
