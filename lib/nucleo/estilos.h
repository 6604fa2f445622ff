#pragma once

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// One ready-made visual style for a new game ("jogo"), app ("app") or website ("site"): its
// names in the three interface languages, and two English sentences for the agent.
struct EstiloDeModelo {
    QString id; // kebab-case, unique in the whole table
    QString nomePt;
    QString nomeEn;
    QString nomeEs;
    QString visual; // the look
    QString layout; // the arrangement of the screen

    // The name for an interface language: English, Spanish, else Portuguese.
    const QString& nome(const QString& idioma) const;
};

// The constant table of style templates, by kind, each list in gallery order.
const QHash<QString, QList<EstiloDeModelo>>& tabelaDeEstilos();

// The style templates, their files on the service, the instruction text that carries a
// chosen template to the agent, and the readers of the gallery mark in agent answers.
class Estilos {
public:
    // Empty for a kind other than "jogo", "app" and "site".
    static const QList<EstiloDeModelo>& lista(const QString& tipo);
    // Ids are looked up within the kind.
    static std::optional<EstiloDeModelo> achar(const QString& tipo,
                                               const std::optional<QString>& id);

    // The thumbnail, reference picture and code template on the service.
    static QString urlMiniatura(const QString& tipo, const QString& id);
    static QString urlReferencia(const QString& tipo, const QString& id);
    static QString urlTemplate(const QString& tipo, const QString& id);

    // Downloads the reference picture and the code template into the project's ".anexos"
    // and returns the English instruction for the build prompt ("" for an unknown template).
    // Download and write failures only leave their part out.
    static QCoro::Task<QString> textoParaOAgente(QString tipo, QString id, QString pasta);
    // Deletes the files textoParaOAgente writes, and ".anexos" when that leaves it empty.
    static void limparReferencias(const QString& pasta);

    // The kind the gallery offers for a plan, from its text, the person's requests and the
    // tab in force; none when that kind has no templates.
    static std::optional<QString> tipoDoPlano(const QString& plano, const QStringList& pedidos,
                                              const std::optional<QString>& aba);

    // The kind named by the first gallery mark ("" when it names none); none without a mark.
    static std::optional<QString> marcadorDeModelos(const QString& texto);
    // The text without gallery marks, blank runs of lines squeezed, trimmed.
    static QString semMarcadorDeModelos(const QString& texto);
};
