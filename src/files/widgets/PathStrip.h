#pragma once

#include <QString>
#include <QWidget>

#include <vector>

namespace loopdeck {

// The "Now playing:" strip: the open file's path as clickable parts, "/" first,
// each folder followed by a " > " that drops down its subfolders. A folder part
// shows that folder, the file name marks the file's row, a " > " asks for the
// subfolder menu of the folder before it. The pointer underlines the part under
// it and turns a folder's text white.
//
// A path too long for the strip gives way at its start: the first folders are
// drawn as one "…" part (which shows the last folder it stands for), so the
// file name always shows; a name too long by itself is cut in its middle.
//
// The parts are drawn by the strip itself (no widget per part), so rebuilding
// it on every open costs a stat and some text measuring. UI thread only.
class PathStrip : public QWidget
{
    Q_OBJECT

public:
    struct Part
    {
        enum class Kind { Folder, Separator, File };
        Kind kind = Kind::Folder;
        QString text;
        // Folder and " > ": the folder with its trailing "/"; File: the file's path.
        QString path;
        int left = 0;
        int width = 0;
    };

    explicit PathStrip(QWidget *parent = nullptr);

    // Rebuilds the parts for path; a path that names neither a file nor a folder
    // leaves the strip empty.
    void setPath(const QString &path);
    const std::vector<Part> &parts() const { return m_parts; }
    // Where part i is drawn, in the strip's coordinates.
    QRect partRect(int i) const;
    int partAt(const QPoint &pos) const;
    int hoveredPart() const { return m_hovered; }

    QSize sizeHint() const override;

Q_SIGNALS:
    void folderClicked(const QString &folder);
    void fileClicked(const QString &file);
    void subfoldersAsked(const QString &folder, const QPoint &globalPos);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool event(QEvent *event) override;

private:
    void setHovered(int part);
    // Places the path's parts in the strip's width (m_parts from m_all).
    void layoutParts();

    std::vector<Part> m_all;   // every part of the path, unplaced
    std::vector<Part> m_parts; // as drawn
    int m_captionWidth = 0;
    int m_hovered = -1;
};

} // namespace loopdeck
