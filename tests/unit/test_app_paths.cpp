/*
 * Checks how the app data folder is chosen from XDG_DATA_HOME and HOME. An absolute XDG_DATA_HOME
 * gets the app folder appended, while a relative, empty or unset one falls back to HOME's
 * .local/share, and with neither set the result is still an absolute path ending in the app
 * folder.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "lib/app_paths.h"

using namespace ostrada;

namespace {

// Sets or clears one variable for the length of a scope.
class EnvVar {
  public:
    // Keeps only the name pointer, so the name must outlive the object, as the string literals
    // used here do. The old value is copied before it is changed so that the destructor can put it
    // back.
    EnvVar(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~EnvVar() {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }

  private:
    const char* name_;
    std::optional<std::string> old_;
};

TEST(AppPaths, DataFolderFromTheEnvironment) {
    struct Case {
        const char* xdg;
        const char* home;
        const char* want;
    } cases[] = {
        {"/tmp/x", "/home/u", "/tmp/x/dev.ostrada.app"},
        {"relative/x", "/home/u", "/home/u/.local/share/dev.ostrada.app"},
        {"", "/home/u", "/home/u/.local/share/dev.ostrada.app"},
        {nullptr, "/home/u", "/home/u/.local/share/dev.ostrada.app"},
    };
    for (const auto& c : cases) {
        EnvVar xdg("XDG_DATA_HOME", c.xdg);
        EnvVar home("HOME", c.home);
        auto r = resolve_app_data_dir();
        ASSERT_TRUE(r) << r.error();
        EXPECT_EQ(r.value(), c.want);
    }
    // Without HOME the user database still knows the home folder.
    EnvVar xdg("XDG_DATA_HOME", nullptr);
    EnvVar home("HOME", nullptr);
    auto r = resolve_app_data_dir();
    ASSERT_TRUE(r) << r.error();
    EXPECT_TRUE(r->is_absolute());
    EXPECT_EQ(r->filename(), "dev.ostrada.app");
}

}  // namespace
