/*
 * Checks the order in which data_dir picks a folder: the handle's local data path first, then its
 * roaming path, then a TovrinSyncAI folder under HOME. The fixture points HOME at a fixed value
 * and puts the saved one back afterwards. It also clears the stored handle, so the next test
 * starts without one.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include "app/app_state.hpp"
#include "support/fake_app_handle.hpp"

namespace tovrin::app {
namespace {

class DataDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* h = getenv("HOME");
    saved_home_ = h ? std::optional<std::string>(h) : std::nullopt;
    setenv("HOME", "/home/someone", 1);
  }
  void TearDown() override {
    store_app_handle(nullptr);
    if (saved_home_) setenv("HOME", saved_home_->c_str(), 1);
  }
  std::optional<std::string> saved_home_;
};

TEST_F(DataDirTest, FallsBackFromLocalToRoamingToProfile) {
  auto fake = std::make_shared<testing::FakeAppHandle>();
  fake->local_data = "/l/com.marwend.tovrinsyncai";
  fake->roaming_data = "/r/com.marwend.tovrinsyncai";
  store_app_handle(fake);
  EXPECT_EQ(data_dir(), "/l/com.marwend.tovrinsyncai");
  fake->local_data.reset();
  EXPECT_EQ(data_dir(), "/r/com.marwend.tovrinsyncai");
  fake->roaming_data.reset();
  EXPECT_EQ(data_dir(), "/home/someone/TovrinSyncAI");
}

TEST_F(DataDirTest, WithoutAHandleStartsAtTheProfileFolder) {
  EXPECT_EQ(data_dir(), "/home/someone/TovrinSyncAI");
  // log_dir has no profile fallback: with no handle stored it returns nothing.
  EXPECT_FALSE(log_dir().has_value());
}

}  // namespace
}  // namespace tovrin::app
