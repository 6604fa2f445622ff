#pragma once

#include "atualizacao/versao.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QUrl>

#include <optional>

class QRegularExpression;

// GNU dialects of C++ and moc's predefined macros define `linux` as 1; here it is the name of
// a system.
#undef linux

// The systems an offer can be for. The updater takes the offer of the system it runs on.
enum class SistemaDoApp { macos, linux };

// One offered package, as the manifest describes it. Immutable; made only by the manifest
// reader.
class Oferta {
public:
    const Versao& versao() const { return m_versao; }
    // "zip" for the macOS and Linux offers, "exe" for the Windows one: the package's extension.
    const QString& tipo() const { return m_tipo; }
    // Absolute addresses: the package, and a page for installing by hand.
    const std::optional<QUrl>& pacote() const { return m_pacote; }
    const std::optional<QUrl>& pagina() const { return m_pagina; }
    // 64 lower-case hexadecimal digits, or "" when the manifest gives no valid one.
    const QString& sha256() const { return m_sha256; }
    // The package's size; 0 when the manifest gives none.
    qint64 bytes() const { return m_bytes; }
    // The identifier and the code-signing team the downloaded application must carry.
    const std::optional<QString>& bundleId() const { return m_bundleId; }
    const std::optional<QString>& teamId() const { return m_teamId; }

    // Only such an offer is downloaded: it has a package address, a hash and a size. For any
    // other the download page is opened instead.
    bool baixavel() const;

    bool operator==(const Oferta&) const = default;

private:
    friend class Manifesto;
    Oferta() = default;

    Versao m_versao;
    QString m_tipo;
    std::optional<QUrl> m_pacote;
    std::optional<QUrl> m_pagina;
    QString m_sha256;
    qint64 m_bytes = 0;
    std::optional<QString> m_bundleId;
    std::optional<QString> m_teamId;
};

// The update manifest: the "app_desktop" section of the remote configuration, one offer per
// system. Immutable. Reading never fails on a missing or ill-typed key: it takes the fallback
// key, the top-level version, or none.
class Manifesto {
public:
    // None when neither a macOS, a Windows nor a Linux offer results. Relative addresses are
    // resolved against `base` (the service's address).
    static std::optional<Manifesto> doJson(const QJsonObject& json, const QUrl& base);

    // From "mac", else "macos"; from "windows", else "win"; from "linux".
    const std::optional<Oferta>& mac() const { return m_mac; }
    const std::optional<Oferta>& windows() const { return m_windows; }
    const std::optional<Oferta>& linux() const { return m_linux; }
    // The offer for a system; the Windows offer is kept but never taken.
    const std::optional<Oferta>& ofertaPara(SistemaDoApp sistema) const;
    // Release notes in the UI language (else pt, en, es), or none.
    const std::optional<QString>& notas() const { return m_notas; }
    // Only the JSON boolean true makes an update mandatory.
    bool obrigatoria() const { return m_obrigatoria; }

private:
    static std::optional<Oferta> _oferta(const QJsonObject& json, const QString& chave,
                                         const QString& tipo, const QUrl& base);
    static std::optional<QString> _notas(const QJsonValue& valor);
    static std::optional<QString> _texto(const QJsonValue& valor);
    static std::optional<qint64> _inteiro(const QJsonValue& valor);
    static std::optional<Versao> _versao(const QJsonValue& versao, const QJsonValue& build);
    static std::optional<QUrl> _endereco(const QJsonValue& valor, const QUrl& base);
    static const QRegularExpression& _hash();

    std::optional<Oferta> m_mac;
    std::optional<Oferta> m_windows;
    std::optional<Oferta> m_linux;
    std::optional<QString> m_notas;
    bool m_obrigatoria = false;
};
