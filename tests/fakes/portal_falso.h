#pragma once

#include "support/processos_teste.h"

#include <QObject>
#include <QString>
#include <QVariant>

#include <memory>
#include <optional>

// The XDG desktop portal's settings on a private session bus: a dbus-daemon of the test's own
// in `pasta`, and on it a service "org.freedesktop.portal.Desktop" that answers "Read" for the
// settings it was given the way the real portal does (a variant inside a variant), "not
// found" for others, and sends "SettingChanged" when told.
class PortalFalso : public QObject {
    Q_OBJECT
public:
    // `esquema`: the "org.freedesktop.appearance" "color-scheme" value it answers; none: it
    // has no such key.
    PortalFalso(const QString& pasta, std::optional<uint> esquema);
    ~PortalFalso() override;

    // "" when the bus and the service are up, "ausente" when dbus-daemon is not installed,
    // else what went wrong.
    const QString& erro() const { return m_erro; }
    // The bus address, for DBUS_SESSION_BUS_ADDRESS.
    const QString& endereco() const { return m_endereco; }

    // Answers `valor` from now on and sends the change signal for it.
    void mudarEsquema(uint valor);
    // Sends a change signal for another setting, whose answer stays as it was.
    void mudarOutro(const QString& espaco, const QString& chave, uint valor);
    // Answers `valor` for the setting from now on, without a change signal (to set the
    // desktop up before a reader starts).
    void definir(const QString& espaco, const QString& chave, const QVariant& valor);
    // Answers `valor` from now on and sends the change signal for it.
    void mudar(const QString& espaco, const QString& chave, const QVariant& valor);

private:
    QString m_erro;
    QString m_endereco;
    QString m_conexao;
    std::unique_ptr<FilhoSozinho> m_barramento;
    class Servico;
    Servico* m_servico = nullptr;
};
