#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

// What the service says about the account, the plan, the usage and the projects kept on
// the site. Plain values read from the service's JSON. A reader throws ErroFormato
// (nucleo/leitura_json.h) when a required key is missing or a key has the wrong type; a
// JSON null counts as a missing key. `deJson` is the same reader as `doJson`. Names and
// other texts shown as labels are cut to a label's length (LerJson::rotulo).

// The account's plan. doJson gives none unless the value is an object.
struct Plano {
    QString nivel;         // "1x", "5x", "20x"... ("null" when the service sends none)
    QString ciclo;         // "mes", "ano"...
    qint64 periodoFim = 0; // epoch seconds
    bool admin = false;

    static std::optional<Plano> doJson(const QJsonValue& valor);
    static std::optional<Plano> deJson(const QJsonValue& valor) { return doJson(valor); }
    bool operator==(const Plano&) const = default;
};

// The signed-in account.
struct Conta {
    QString email;
    QString nome;
    QString idioma = QStringLiteral("pt");
    std::optional<Plano> plano;

    static Conta doJson(const QJsonObject& o);
    static Conta deJson(const QJsonObject& o) { return doJson(o); }
    // The first letter of the name (else of the e-mail) in upper case; "?" when both are empty.
    QString inicial() const;
    bool operator==(const Conta&) const = default;
};

// The free-tier state. doJson gives none unless the value is an object.
struct Gratis {
    qint64 saldoMilli = 0; // never negative
    qint64 inicialMilli = 0;
    qint64 diarioMilli = 0;
    std::optional<qint64> liberaEm; // epoch seconds; none for values below 1
    bool umaObra = false;           // one free build instead of a daily allowance
    bool entregue = false;          // that build was delivered
    bool banco = false;
    std::optional<qint64> inativoDias;
    std::optional<qint64> inativoPrazoDias;

    static std::optional<Gratis> doJson(const QJsonValue& valor);
    static std::optional<Gratis> deJson(const QJsonValue& valor) { return doJson(valor); }
    bool acabou() const;
    qint64 restanteMilli() const;
    bool operator==(const Gratis&) const = default;
};

// A usage snapshot: either a plan measured in windows, or trial credits with a free tier.
struct Uso {
    // One usage window of a plan. Nested here because `Janela` alone is the class of
    // window operations; `JanelaDeUso` names it from outside.
    struct Janela {
        qint64 usadoMilli = 0;
        qint64 limiteMilli = 0;
        std::optional<qint64> fim; // epoch seconds; none before the window starts

        static std::optional<Janela> doJson(const QJsonValue& valor);
        static std::optional<Janela> deJson(const QJsonValue& valor) { return doJson(valor); }
        // Share of the window used, 0 to 1 (0 without a limit).
        double fracao() const;
        bool operator==(const Janela&) const = default;
    };

    bool plano = false;
    bool creditoVisivel = true;
    std::optional<Janela> janela5h;
    std::optional<Janela> janelaSemana;
    std::optional<Janela> janelaMes;
    std::optional<qint64> saldoMilli; // trial snapshot only
    std::optional<qint64> totalMilli; // trial snapshot only
    std::optional<Gratis> gratis;

    static Uso doJson(const QJsonObject& o);
    static Uso deJson(const QJsonObject& o) { return doJson(o); }
    bool operator==(const Uso&) const = default;
};
using JanelaDeUso = Uso::Janela;

// A project stored on the site.
struct ProjetoSite {
    qint64 id = 0;
    QString nome;
    qint64 atualizado = 0;  // epoch seconds
    qint64 versaoAtual = 0; // 0: no version uploaded
    std::optional<QString> subdominio;

    static ProjetoSite doJson(const QJsonObject& o);
    static ProjetoSite deJson(const QJsonObject& o) { return doJson(o); }
    bool operator==(const ProjetoSite&) const = default;
};

// One line of the usage statement.
struct LinhaUso {
    qint64 criado = 0; // epoch seconds
    qint64 creditosMilli = 0;
    QString origem;
    QString tipo = QStringLiteral("ia");
    std::optional<QString> nivel;
    std::optional<QString> projeto; // the project's name
    bool projetoApagado = false;
    std::optional<QString> chave; // the access key's name
    std::optional<qint64> segundos;
    qint64 tokEntrada = 0;
    qint64 tokSaida = 0;

    static LinhaUso doJson(const QJsonObject& o);
    static LinhaUso deJson(const QJsonObject& o) { return doJson(o); }
    bool eComputacao() const { return tipo == QLatin1String("computacao"); }
    bool operator==(const LinhaUso&) const = default;
};
