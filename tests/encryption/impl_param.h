// Runs the cipher suites once for every implementation of the block work that this machine
// offers: fixtures whose parameter is the implementation, alone or beside a case, and that
// make the cipher interface use it for the length of one test.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "encryption/aes-impl.h"

namespace aes_test {

// Every implementation this machine runs, fastest first; the portable one is always there.
inline std::vector<const AesImpl*> AvailableImpls() {
  std::vector<const AesImpl*> impls;
  for (const char* name : kAesImplNames) {
    if (const AesImpl* impl = AesImplFor(name)) impls.push_back(impl);
  }
  return impls;
}

inline auto AllImpls() { return testing::ValuesIn(AvailableImpls()); }

// Test names end in the implementation's name.
inline std::string ImplName(const testing::TestParamInfo<const AesImpl*>& info) {
  return info.param->name;
}

// For a suite over (implementation, case): the implementation's name, then the case's.
template <class CaseName>
auto ImplCaseName(CaseName caseName) {
  return [caseName](const auto& info) {
    return std::string(std::get<0>(info.param)->name) + "_" + caseName(std::get<1>(info.param));
  };
}

// The interface uses `impl` while this object lives.
class UsingImpl {
 public:
  explicit UsingImpl(const AesImpl* impl) { AesUseImpl(impl); }
  ~UsingImpl() { AesUseImpl(nullptr); }
  UsingImpl(const UsingImpl&) = delete;
  UsingImpl& operator=(const UsingImpl&) = delete;
};

// A fixture whose parameter is the implementation under test.
class ImplTest : public testing::TestWithParam<const AesImpl*> {
 protected:
  const AesImpl& Impl() const { return *GetParam(); }

 private:
  UsingImpl using_{GetParam()};
};

// A fixture over (implementation, case); instantiate with testing::Combine(AllImpls(), ...).
template <class Case>
class ImplCaseTest : public testing::TestWithParam<std::tuple<const AesImpl*, Case>> {
 protected:
  const AesImpl& Impl() const { return *std::get<0>(this->GetParam()); }
  const Case& Param() const { return std::get<1>(this->GetParam()); }

 private:
  UsingImpl using_{std::get<0>(this->GetParam())};
};

}  // namespace aes_test
