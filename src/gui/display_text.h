// Names and paths are byte strings everywhere in Sorvane; the window only
// decodes them to show them. Nothing shown is ever encoded back into a name.
#pragma once

#include <optional>
#include <string>

#include <QString>

namespace sorvane::gui {

// Text for display: bytes that form valid UTF-8 (the file system's names on
// this platform, as the file dialogs give them) are decoded as UTF-8; any
// other bytes are read as Windows-1252, the game's code page, so every byte
// shows as some character.
QString DisplayText(const std::string& bytes);

// The Windows-1252 byte of a character, or nothing when the code page has no
// byte for it. The five bytes the code page leaves undefined stand for
// themselves, as DisplayText decodes them.
std::optional<unsigned char> Cp1252Byte(char16_t c);

}  // namespace sorvane::gui
