#pragma once

#include <string>

namespace quillon {

// The values every window needs: where the two INI files lie, the title and the version text.
class TGlobalObject {
public:
  // Paths from the executable's folder (or the fallbacks for a read-only install), the title
  // "Quillon version" and the version text " ver 3.30 ".
  TGlobalObject();

  const std::string& HelpUrl() const { return helpUrl_; }
  const std::string& SettingsFileName() const { return settingsFileName_; }
  const std::string& FormatFileName() const { return formatFileName_; }
  const std::string& AppTitle() const { return appTitle_; }
  const std::string& AppVersion() const { return appVersion_; }

  // The two paths keep their old value unless the new one is longer than 3 characters.
  void SetSettingsFileName(const std::string& value);
  void SetFormatFileName(const std::string& value);
  // These keep their old value when the new one is empty.
  void SetHelpUrl(const std::string& value);
  void SetAppTitle(const std::string& value);
  void SetAppVersion(const std::string& value);

  // The last count characters of text, or all of it when it is shorter.
  static std::string RightText(const std::string& text, int count);
  // " major.minorreleasebuild " from the build's version: 3.6.1.0 gives " 3.610 ".
  static std::string GetFileVersionText();

private:
  std::string helpUrl_;
  std::string settingsFileName_;
  std::string formatFileName_;
  std::string appTitle_;
  std::string appVersion_;
};

// The text an unhandled error is shown with: a "." is appended when the last character sorts
// after "." in character-code order.
std::string ErrorMessageText(const std::string& message);

}  // namespace quillon
