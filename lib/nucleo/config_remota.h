#pragma once

#include "base/json_ordenado.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

// The settings the service hands the program: display name, base address, defaults for
// level and effort, the value of a credit, the lists the request box offers, and four
// sections read by their own parts of the program. One copy is in force (`atual`): the
// built-in defaults, then the copy cached in the settings, then each copy fetched.
// Readers read `atual()` at the moment of use, so a new copy applies from the next use on.
// Whether the service's image generation is on, and its endpoint.
struct ImagemDoServidor {
    bool ligada = false;
    QString url;
};

class ConfigRemota {
public:
    // The built-in defaults.
    ConfigRemota();

    static const ConfigRemota& atual();
    static const ConfigRemota& padrao();

    // Never fails: a missing or ill-typed field takes its default. Texts are cut to a
    // label's length, the lists to a menu's, and an address longer than any real one is
    // refused for the default.
    static ConfigRemota doJson(const QJsonObject& json);
    // The JSON form: the nine plain keys, then each section present, in the order of the
    // fields; the cache is written in this order.
    JsonOrdenado paraJsonOrdenado() const;
    QJsonObject paraJson() const;

    // Puts `config` in force at once, then caches it under "config_remota"; the task ends
    // when the cache is written (ErroArquivo when it could not be).
    static QCoro::Task<> gravar(ConfigRemota config);
    // Puts the cached copy in force; a missing or unreadable cache changes nothing.
    static QCoro::Task<> carregarDoDisco();

    const QString& marca() const { return m_marca; }
    // The effective base address of the service (see enderecoEfetivo).
    QString urlBase() const { return enderecoEfetivo(); }
    // TOLVENDO_URL when set and not blank (trimmed, trailing "/" removed), else the
    // configured address. Tokens and passwords travel to it, so only https is taken, and
    // plain http only for loopback hosts; any other address gives the built-in default and
    // one line in the diagnostic log.
    QString enderecoEfetivo() const;
    // "url_base" as configured, unchecked.
    const QString& urlBaseConfigurada() const { return m_urlBase; }
    const QString& dominioApps() const { return m_dominioApps; }
    const QString& modeloPadrao() const { return m_modeloPadrao; }
    const QString& esforcoPadrao() const { return m_esforcoPadrao; }
    qint64 milliPorCredito() const { return m_milliPorCredito; }
    const QString& contatoEmail() const { return m_contatoEmail; }
    const QStringList& niveis() const { return m_niveis; }
    const QStringList& esforcos() const { return m_esforcos; }
    const std::optional<QJsonObject>& qualidade() const { return m_qualidade; }
    const std::optional<QJsonObject>& vigia() const { return m_vigia; }
    const std::optional<QJsonObject>& gerarImagem() const { return m_gerarImagem; }
    // On when the current configuration has a "gerar_imagem" section whose "ativo" is not
    // false; then `url` is the service's image endpoint, else it is empty.
    static ImagemDoServidor imagemDoServidor();
    const std::optional<QJsonObject>& appDesktop() const { return m_appDesktop; }

    bool operator==(const ConfigRemota&) const = default;

    // Whether a base address may carry credentials: https, or http to a loopback host.
    static bool enderecoSeguro(const QString& endereco);

private:
    QString m_marca;
    QString m_urlBase;
    QString m_dominioApps;
    QString m_modeloPadrao;
    QString m_esforcoPadrao;
    qint64 m_milliPorCredito;
    QString m_contatoEmail;
    QStringList m_niveis;
    QStringList m_esforcos;
    std::optional<QJsonObject> m_qualidade;
    std::optional<QJsonObject> m_vigia;
    std::optional<QJsonObject> m_gerarImagem;
    std::optional<QJsonObject> m_appDesktop;
};
