#pragma once
// An application handle that drops every event: the fuzz targets judge the
// code's answers, not what it reports.
#include <filesystem>
#include <string>
#include <string_view>

#include "core/app_handle.h"

namespace ostrada::fuzz {

class NullApp final : public AppHandle {
  public:
    void emit(std::string_view, std::string) override {}
    Result<std::filesystem::path, std::string> app_data_dir() const override {
        return fail(std::string("no data folder while fuzzing"));
    }
};

}  // namespace ostrada::fuzz
