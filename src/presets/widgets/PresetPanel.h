#pragma once

#include <QAbstractButton>
#include <QTimer>
#include <QWidget>

#include <array>

class QLabel;

namespace loopdeck {

class PresetNameDialog;

// One preset slot: shows the first 8 characters of its preset's name and holds
// the whole name. A click loads; holding it 600 ms asks for a name instead.
class PresetSlotButton : public QAbstractButton
{
    Q_OBJECT

public:
    static constexpr int kHoldMs = 600;
    static constexpr int kCaptionLength = 8;

    PresetSlotButton(int record, QWidget *parent = nullptr);
    int record() const { return m_record; }
    const QString &fullName() const { return m_name; }
    void setFullName(const QString &name);
    void setLoaded(bool loaded);
    bool isLoaded() const { return m_loaded; }
    QSize sizeHint() const override;

Q_SIGNALS:
    void clickedShort(int record); // released before the hold fired
    void held(int record);
    void hovered(int record, bool inside);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    int m_record;
    QString m_name;
    bool m_loaded = false;
    bool m_hovered = false;
    bool m_heldFired = false;
    QTimer m_hold;
};

// The presets section: "PRESETS" (a click folds the slots away), the line of
// help under it, which names the slot under the mouse, and 21 slots in three rows
// of seven.
class PresetPanel : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kRows = 3, kColumns = 7;
    static inline const QString kLine = QStringLiteral("click to load, hold down to save");

    explicit PresetPanel(QWidget *parent = nullptr);

    // Names of records 1 … 21.
    void setNames(const QStringList &names);
    void setName(int record, const QString &name);
    // Draws every slot normal and `record` (1 … 21) as the one loaded last.
    void showLoaded(int record);
    PresetSlotButton *slot(int record) const { return m_slots[std::size_t(record - 1)]; }
    QLabel *line() const { return m_line; }
    QLabel *title() const { return m_title; }
    // Shown in place of the slots while they are folded away; a click shows them.
    QLabel *handle() const { return m_handle; }
    PresetNameDialog *nameDialog() const { return m_dialog; }
    bool folded() const { return m_folded; }
    void setFolded(bool folded);

Q_SIGNALS:
    void loadRequested(int record);
    void saveRequested(int record, const QString &name);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    std::array<PresetSlotButton *, 21> m_slots{};
    QLabel *m_title;
    QLabel *m_line;
    QWidget *m_grid;
    QLabel *m_handle;
    PresetNameDialog *m_dialog;
    bool m_folded = false;
};

} // namespace loopdeck
