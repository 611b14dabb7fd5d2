// Tests of the implementations behind the cipher interface: which are offered and how one
// is chosen, and agreement of every implementation with the portable one over runs of
// blocks long and short enough to reach each code path (groups of blocks in flight, pairs,
// single blocks left over), out of place and in place, for every key size.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "encryption/aes-api.h"
#include "encryption/aes-core.h"
#include "encryption/aes-impl.h"
#include "hex.h"
#include "impl_param.h"

namespace {

using aes_test::Bytes;
using aes_test::ToHex;

TEST(AesImpls, PortableIsAlwaysThereAndOnlyItUsesTables) {
  const AesImpl* portable = AesImplFor("portable");
  ASSERT_NE(portable, nullptr);
  EXPECT_FALSE(portable->constantTime);
  for (const AesImpl* impl : aes_test::AvailableImpls()) {
    EXPECT_EQ(AesImplFor(impl->name), impl);
    EXPECT_EQ(impl->constantTime, impl != portable) << impl->name;
  }
  EXPECT_EQ(AesImplFor("AESNI"), nullptr) << "names are exact";
  EXPECT_EQ(AesImplFor(""), nullptr);
  EXPECT_EQ(AesImplFor(nullptr), nullptr);
}

TEST(AesImpls, ARequestThisMachineCannotRunGivesTheFastestAvailable) {
  const AesImpl& fastest = *aes_test::AvailableImpls().front();
  EXPECT_EQ(&AesChooseImpl(nullptr), &fastest);
  EXPECT_EQ(&AesChooseImpl("no such code"), &fastest);
  for (const char* name : kAesImplNames) {
    const AesImpl* impl = AesImplFor(name);
    EXPECT_EQ(&AesChooseImpl(name), impl != nullptr ? impl : &fastest) << name;
  }
}

TEST(AesImpls, UseImplSwitchesTheInterfaceAndNullSwitchesBack) {
  const AesImpl& chosen = AesActiveImpl();
  const AesImpl* portable = AesImplFor("portable");
  {
    aes_test::UsingImpl use(portable);
    EXPECT_EQ(&AesActiveImpl(), portable);
  }
  EXPECT_EQ(&AesActiveImpl(), &chosen);
}

// Bytes that differ from block to block and from call to call.
Bytes Pattern(std::size_t size, int seed) {
  Bytes bytes(size);
  std::uint32_t x = 0x9e3779b9u * static_cast<std::uint32_t>(seed + 1);
  for (auto& b : bytes) {
    x = x * 1664525u + 1013904223u;
    b = static_cast<std::uint8_t>(x >> 24);
  }
  return bytes;
}

// Block counts around the groups of 8 and 16 blocks in flight and the pairs of VAES.
constexpr std::size_t kBlockCounts[] = {1, 2, 3, 7, 8, 9, 15, 16, 17, 18, 31, 33, 100};

class AgreementTest : public aes_test::ImplCaseTest<int> {
 protected:
  void SetUp() override {
    const int keyBits = Param();
    const Bytes key = Pattern(32, keyBits);
    rounds_ = AesExpandEncryptKey(enc_, key.data(), keyBits);
    ASSERT_EQ(AesExpandDecryptKey(dec_, key.data(), keyBits), rounds_);
    iv_ = Pattern(16, 3);
  }
  // Runs `f` out of place, in place, and with the buffers one block further on (the wide
  // code aligns its stores and so runs differently); all must give the same bytes.
  template <class F>
  Bytes BothWays(const Bytes& input, F f) {
    Bytes out(input.size(), 0xee), inPlace = input;
    f(input.data(), out.data());
    f(inPlace.data(), inPlace.data());
    EXPECT_EQ(ToHex(inPlace), ToHex(out)) << "in place";
    Bytes shiftedIn(16), shiftedOut(input.size() + 16, 0xee);
    shiftedIn.insert(shiftedIn.end(), input.begin(), input.end());
    f(shiftedIn.data() + 16, shiftedOut.data() + 16);
    EXPECT_EQ(ToHex(shiftedOut.data() + 16, input.size()), ToHex(out)) << "one block further";
    return out;
  }
  const AesImpl& portable_ = *AesImplFor("portable");
  std::uint32_t enc_[kAesMaxRoundKeyWords];
  std::uint32_t dec_[kAesMaxRoundKeyWords];
  int rounds_ = 0;
  Bytes iv_;
};

TEST_P(AgreementTest, EcbMatchesThePortableCode) {
  for (const std::size_t n : kBlockCounts) {
    SCOPED_TRACE(n);
    const Bytes plain = Pattern(16 * n, 7);
    auto encrypt = [&](const AesImpl& impl) {
      return BothWays(plain, [&](const std::uint8_t* in, std::uint8_t* out) {
        impl.encryptEcb(enc_, rounds_, in, out, n);
      });
    };
    const Bytes cipher = encrypt(Impl());
    EXPECT_EQ(ToHex(cipher), ToHex(encrypt(portable_)));
    const Bytes back = BothWays(cipher, [&](const std::uint8_t* in, std::uint8_t* out) {
      Impl().decryptEcb(dec_, rounds_, in, out, n);
    });
    EXPECT_EQ(ToHex(back), ToHex(plain));
  }
}

TEST_P(AgreementTest, CbcMatchesThePortableCodeAndLeavesTheLastBlockInTheIv) {
  for (const std::size_t n : kBlockCounts) {
    SCOPED_TRACE(n);
    const Bytes plain = Pattern(16 * n, 7);
    auto encrypt = [&](const AesImpl& impl) {
      return BothWays(plain, [&](const std::uint8_t* in, std::uint8_t* out) {
        impl.encryptCbc(enc_, rounds_, iv_.data(), in, out, n);
      });
    };
    const Bytes cipher = encrypt(Impl());
    EXPECT_EQ(ToHex(cipher), ToHex(encrypt(portable_)));

    Bytes iv = iv_, ivInPlace = iv_;
    Bytes back(cipher.size(), 0xee), inPlace = cipher;
    Impl().decryptCbc(dec_, rounds_, iv.data(), cipher.data(), back.data(), n);
    Impl().decryptCbc(dec_, rounds_, ivInPlace.data(), inPlace.data(), inPlace.data(), n);
    EXPECT_EQ(ToHex(back), ToHex(plain));
    EXPECT_EQ(ToHex(inPlace), ToHex(plain)) << "in place";
    const std::string lastBlock = ToHex(cipher.data() + 16 * (n - 1), 16);
    EXPECT_EQ(ToHex(iv), lastBlock);
    EXPECT_EQ(ToHex(ivInPlace), lastBlock);
  }
}

INSTANTIATE_TEST_SUITE_P(KeySizes, AgreementTest,
                         testing::Combine(aes_test::AllImpls(), testing::Values(128, 192, 256)),
                         aes_test::ImplCaseName([](int keyBits) {
                           return std::to_string(keyBits);
                         }));

}  // namespace
