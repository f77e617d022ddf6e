// The read-only preview of one job-list file, in a window of its own: what
// the file holds, read with the format readers, before anything is taken
// apart. A file the reader refuses shows the reader's error instead. It opens
// centred over the window that owns it and closes with Esc or Ctrl+W.
#pragma once

#include <string>

#include <QWidget>

#include "app/jobs.h"
#include "gui/preview_font.h"

namespace sorvane::gui {

class TPreviewWindow : public QWidget {
    Q_OBJECT
public:
    // kind: the job kind of the file; kinds without a preview show a note.
    // pickAct asks for a palette (fonts), pickFont for a font to measure
    // texts with (level files).
    TPreviewWindow(const std::string& path, TJobKind kind, TPickAct pickAct, QWidget* parent = nullptr,
                   TPickAct pickFont = {});

    // The kind's view; nullptr when the file could not be read.
    QWidget* Content() const { return content_; }
    // The reader's error; empty when the file was read.
    const QString& ErrorMessage() const { return error_; }

signals:
    // A font preview read the palette at path: the owner may offer it when
    // the font is processed.
    void PalettePicked(const std::string& path);

protected:
    void showEvent(QShowEvent* event) override;

private:
    bool placed_ = false;
    QWidget* content_ = nullptr;
    QString error_;
};

}  // namespace sorvane::gui
