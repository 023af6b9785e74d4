/*
 * Holds the paths, help address, title and version text the windows share. Its setters keep the
 * old value when the new input is too short to use. The constructor resolves the settings and
 * catalogue paths, then seeds the settings file.
 */
#include "app/global_object.h"

#include "app/version.h"
#include "platform/paths.h"

namespace quillon {

TGlobalObject::TGlobalObject()
    : helpUrl_("https://quillon.example/help"),
      settingsFileName_(SettingsFilePath()),
      formatFileName_(CatalogueFilePath()),
      appTitle_("Quillon version"),
      appVersion_(" ver 3.30 ") {
  // Runs in the body, after the member initialisers, so it gets the settings path already
  // resolved.
  SeedSettingsFile(settingsFileName_, ShippedSettingsFilePath());
}

void TGlobalObject::SetSettingsFileName(const std::string& value) {
  // The length is counted in bytes: "a.b" (3) is ignored and "a.ini" is accepted.
  if (value.size() > 3) settingsFileName_ = value;
}

void TGlobalObject::SetFormatFileName(const std::string& value) {
  if (value.size() > 3) formatFileName_ = value;
}

void TGlobalObject::SetHelpUrl(const std::string& value) {
  if (!value.empty()) helpUrl_ = value;
}

void TGlobalObject::SetAppTitle(const std::string& value) {
  if (!value.empty()) appTitle_ = value;
}

void TGlobalObject::SetAppVersion(const std::string& value) {
  if (!value.empty()) appVersion_ = value;
}

std::string TGlobalObject::RightText(const std::string& text, int count) {
  // A count of 0 or less gives an empty text rather than a failed substr.
  if (count <= 0) return {};
  if (text.size() <= static_cast<size_t>(count)) return text;
  return text.substr(text.size() - static_cast<size_t>(count));
}

std::string TGlobalObject::GetFileVersionText() {
  return " " + std::to_string(kVersionMajor) + "." + std::to_string(kVersionMinor) + std::to_string(kVersionRelease) +
         std::to_string(kVersionBuild) + " ";
}

std::string ErrorMessageText(const std::string& message) {
  // Compared as unsigned bytes. "Failed" ends in 'd' and gets ".", while "Done." and "Stop!" stay
  // as they are, since '.' and '!' do not sort after '.'. A trailing UTF-8 byte, above 127, also
  // gets one.
  if (!message.empty() && static_cast<unsigned char>(message.back()) > static_cast<unsigned char>('.')) {
    return message + ".";
  }
  return message;
}

}  // namespace quillon
