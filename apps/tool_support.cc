// Shared command-line plumbing.
#include "apps/tool_support.h"

#include <cstdio>
#include <exception>
#include <new>

#include "platform/errors.h"
#include "platform/text_encoding.h"

namespace xan::tools {

std::string JsonString(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
      out += escape;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

void Print(std::string_view text) {
  // Every byte is converted from Windows-1252, so the text must not be UTF-8 already;
  // PrintUtf8Line is for that.
  const std::string utf8 = Cp1252ToUtf8(text);
  std::fwrite(utf8.data(), 1, utf8.size(), stdout);
}

void PrintLine(std::string_view text) {
  Print(text);
  std::fputc('\n', stdout);
}

void PrintUtf8Line(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
}

void PrintError(std::string_view text) {
  // Messages quote names from the files the tools read.
  const std::string utf8 = Cp1252ToUtf8(EscapeControlBytes(text, true));
  std::fprintf(stderr, "%s\n", utf8.c_str());
}

int RunTool(const char* tool_name, int argc, char** argv,
            const std::function<int(const std::vector<std::string>& args)>& body) {
  std::vector<std::string> args;
  // Arguments are converted to Windows-1252 before the body sees them, the encoding Print and
  // PrintError convert back from.
  for (int i = 1; i < argc; ++i) args.push_back(Utf8ToCp1252(argv[i]));
  const std::string prefix = std::string(tool_name) + ": ";
  // Standard output is flushed only on a normal return; catch clauses are tried top to bottom, so
  // the specific kinds are matched before EXanError.
  try {
    const int code = body(args);
    std::fflush(stdout);
    return code;
  } catch (const UsageError& error) {
    PrintError(prefix + error.message);
    PrintError(std::string("Try '") + tool_name + " --help'.");
    return kExitUsage;
  } catch (const EPlatformError& error) {
    PrintError(prefix + error.what());
    return kExitFile;
  } catch (const ECorruptData& error) {
    PrintError(prefix + error.what());
    return kExitCorrupt;
  } catch (const EAbort&) {
    return kExitFailed;
  } catch (const EXanError& error) {
    PrintError(prefix + error.what());
    return kExitInternal;
  } catch (const std::bad_alloc&) {
    PrintError(prefix + "m\xE9moire insuffisante");
    return kExitInternal;
  } catch (const std::exception& error) {
    PrintError(prefix + error.what());
    return kExitInternal;
  }
}

}  // namespace xan::tools
