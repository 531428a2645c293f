#pragma once

// Readable names for the cases of a parameterised test. gtest names a case by its index unless
// told otherwise, and shows a parameter it cannot print as "N-byte object <hex bytes>"; with
// ReadableParamName a case is named by its index and its printed parameter (PrintTo), reduced
// to ASCII letters, digits and underscores.
//
//   INSTANTIATE_TEST_SUITE_P(Table, SanitizeName, ::testing::Values(...),
//                            velmo::testing::ReadableParamName());

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace velmo::testing {

// "<index>_<words>": each run of other characters in `description` becomes one "_", and the
// words stop after about 60 characters; "<index>_non_ASCII" or "<index>_no_letters" when
// there are no words. Always a valid and, by the index, unique gtest name.
std::string param_name(std::size_t index, std::string_view description);

struct ReadableParamName {
  template <class Param>
  std::string operator()(const ::testing::TestParamInfo<Param>& info) const {
    return param_name(info.index, ::testing::PrintToString(info.param));
  }
};

}  // namespace velmo::testing
