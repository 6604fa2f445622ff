#pragma once

#include <QList>
#include <QMap>
#include <QObject>
#include <QString>

#include <optional>

// A notice for the person raised below the views: a key of the text table with the values of
// its "{name}" marks, and whether it tells of a failure.
struct AvisoPendente {
    QString chave;
    QMap<QString, QString> valores;
    bool erro = false;
};

// Notices raised where no window is at hand (a save that failed, a settings file set aside at
// start), kept in order until the root view takes them to show one at a time. Observable:
// mudou() after each notice is added.
class AvisosPendentes : public QObject {
    Q_OBJECT
public:
    static AvisosPendentes& eu();

    void publicar(AvisoPendente aviso);
    // The oldest notice not yet taken, or none.
    std::optional<AvisoPendente> tirar();
    const QList<AvisoPendente>& fila() const { return m_fila; }
    // Drops every notice not yet taken; for a test that starts the application over.
    void esvaziar() { m_fila.clear(); }

signals:
    void mudou();

private:
    AvisosPendentes() = default;
    QList<AvisoPendente> m_fila;
};
