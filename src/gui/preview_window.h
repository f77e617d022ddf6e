// The read-only preview of one job-list file, in a window of its own: what
// the file holds, read with the format readers, before anything is taken
// apart. A file the reader refuses shows the reader's error instead.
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
    TPreviewWindow(const std::string& path, TJobKind kind, TPickAct pickAct, QWidget* parent = nullptr);

    // The kind's view; nullptr when the file could not be read.
    QWidget* Content() const { return content_; }
    // The reader's error; empty when the file was read.
    const QString& ErrorMessage() const { return error_; }

private:
    QWidget* content_ = nullptr;
    QString error_;
};

}  // namespace sorvane::gui
