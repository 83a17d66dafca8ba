#include "zip/ZipReader.h"

namespace qw {

const char* zipResultText(ZipResult result)
{
    switch (result) {
    case Success: return "Success";
    default: return "";
    }
}

std::unique_ptr<ZipReader> ZipReader::Open(FileSystem&, const std::string&, ZipResult* result)
{
    if (result)
        *result = FileOpenFailed;
    return nullptr;
}

ZipResult ZipReader::GetEntryInfo(ZipReader*, std::int32_t, ZipEntryInfo&) { return FaultyArguments; }

ZipResult ZipReader::ExtractToFile(ZipReader*, std::int32_t, const std::string&) { return FaultyArguments; }

ZipResult ZipReader::Close(std::unique_ptr<ZipReader>& reader)
{
    if (!reader)
        return FaultyArguments;
    reader.reset();
    return Success;
}

}  // namespace qw
