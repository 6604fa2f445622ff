#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

class _AncoraDoFoco;

// Keeps the keyboard focus where the person is while a view builds part of its controls again,
// so that a key never acts on a control the person did not aim at. Made on the stack of the
// function that rebuilds, before the old controls go, and only at work when the focus is
// inside `parte`:
// - it notes the focused control (its key: the object names from it up to `parte`, and its
//   class; and its place among `parte`'s stops), and when that control is hidden it holds the
//   focus on a stand-in inside `parte`: Qt would hand it to the window's next stop, which may
//   be anywhere (the side bar, where Space opens the assistant);
// - at its end, when the control went (hidden or deleted), it gives the focus to the control
//   with the same key; when there is none that can take it, to `reserva` when given; else a
//   control of the same key that cannot take it yet (disabled while it works) gets it at a
//   later rebuild of `parte` or of a view around it, the stand-in holding it meanwhile (it goes
//   away as soon as the person puts the focus elsewhere); else the stop now at the old one's
//   place in `parte`'s reading order gets it, else `parte` itself. The reason it gives is the
//   one the focus had come for, so the ring shows when the keyboard had brought it and not
//   after a click.
// A control that stays keeps the focus untouched (no focus events), and so does one the
// rebuild gave the focus to itself; nested guards leave the work to the outermost one. Views
// the rebuild drops must be hidden or deleted before it ends (esvaziarLayout does).
class ManterFoco : private QObject {
public:
    explicit ManterFoco(QWidget* parte, QWidget* reserva = nullptr);
    ~ManterFoco() override;

    // The key a control is known by inside `parte` across rebuilds.
    static QString chaveDe(const QWidget* controle, const QWidget* parte);

private:
    bool eventFilter(QObject* alvo, QEvent* e) override;
    void _segurar();
    bool _devolver();

    QPointer<QWidget> m_parte;
    QPointer<QWidget> m_reserva;
    QPointer<QWidget> m_focado;       // while watched
    QPointer<_AncoraDoFoco> m_ancora; // holds the focus once the control is hidden
    bool m_armado = false;
    QString m_chave;
    int m_ordem = 0;  // among the stops with the same key
    int m_indice = 0; // among all of `parte`'s stops
    Qt::FocusReason m_motivo = Qt::OtherFocusReason;
};

// The reason the focus came to `w` for, when `w` is the last view it came to (a window or a
// menu giving it back keeps the reason it had); Qt::OtherFocusReason when not known. Followed
// from the first guard made on.
Qt::FocusReason motivoDoFoco(const QWidget* w);
