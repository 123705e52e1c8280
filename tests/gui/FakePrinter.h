#pragma once

// Printers as a test wants them: installed or not, with or without a
// default, a spooler that keeps what it was handed or refuses it.

#include <filesystem>
#include <string>
#include <vector>

#include "platform/report/widgets/ReportPrinter.h"

namespace vandrel::testing {

class FakePrinter final : public ReportPrinter {
public:
    struct Job {
        std::string printer;
        std::string title;
        TQRPrinterSettings settings;
        bool fileExisted = false;
        std::uintmax_t fileSize = 0;
    };

    bool AnyInstalled() override { return installed; }
    std::string DefaultPrinter() override { return defaultPrinter; }
    void Submit(const std::string& printer, const std::string& pdfPath, const std::string& title,
        const TQRPrinterSettings& settings) override
    {
        std::error_code ec;
        Job job { printer, title, settings, std::filesystem::exists(pdfPath, ec), 0 };
        if (job.fileExisted) {
            job.fileSize = std::filesystem::file_size(pdfPath, ec);
            if (keepCopyAt.size()) {
                std::filesystem::copy_file(
                    pdfPath, keepCopyAt, std::filesystem::copy_options::overwrite_existing, ec);
            }
        }
        submitted.push_back(job);
        if (!refusal.empty()) {
            throw EPrinterError(refusal);
        }
    }

    bool installed = true;
    std::string defaultPrinter = "Oficina";
    std::string refusal; ///< non-empty: Submit throws this text
    std::string keepCopyAt; ///< non-empty: each job's file is copied there
    std::vector<Job> submitted;
};

} // namespace vandrel::testing
