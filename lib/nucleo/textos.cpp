/*
 * Loads the interface texts and looks them up. The JSON resource of each language becomes a hash
 * from key to text, and the first lookup loads them all together. A resource that fails to load
 * leaves an empty table after a warning, so its lookups fall through to Portuguese and then to the
 * key.
 */
#include "nucleo/textos.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

using Tabela = QHash<QString, QString>;

Tabela carregar(const QString& idioma) {
    Tabela t;
    QFile arquivo(QStringLiteral(":/textos/%1.json").arg(idioma));
    if (!arquivo.open(QIODevice::ReadOnly)) {
        qWarning("textos: resource of language %s is missing", qPrintable(idioma));
        return t;
    }
    QJsonParseError erro{};
    const QJsonDocument doc = QJsonDocument::fromJson(arquivo.readAll(), &erro);
    if (erro.error != QJsonParseError::NoError || !doc.isObject()) {
        qWarning("textos: %s.json is not a JSON object (%s)", qPrintable(idioma),
                 qPrintable(erro.errorString()));
        return t;
    }
    const QJsonObject o = doc.object();
    // A value that is not a string is stored as an empty text; x() finds it and does not fall
    // back.
    for (auto it = o.begin(); it != o.end(); ++it)
        t.insert(it.key(), it.value().toString());
    return t;
}

// Read once, on first use; the tables never change during the run.
const QHash<QString, Tabela>& tabelas() {
    static const QHash<QString, Tabela> todas = [] {
        QHash<QString, Tabela> h;
        for (const QString& idioma : T::idiomas())
            h.insert(idioma, carregar(idioma));
        return h;
    }();
    return todas;
}

} // namespace

QStringList T::idiomas() {
    return {QStringLiteral("pt"), QStringLiteral("en"), QStringLiteral("es")};
}

QHash<QString, QString> T::tabela(const QString& idioma) {
    return tabelas().value(idioma);
}

QString T::x(const QString& chave, const QMap<QString, QString>& valores) {
    const auto& todas = tabelas();
    // Dereferenced unchecked: idiomas() lists "pt", and tabelas() inserts an entry even when
    // loading failed.
    const Tabela& pt = *todas.find(QStringLiteral("pt"));
    auto deste = todas.find(idioma);
    const Tabela& tabela = deste != todas.end() ? *deste : pt;

    QString texto;
    if (auto it = tabela.find(chave); it != tabela.end())
        texto = *it;
    else if (auto jt = pt.find(chave); jt != pt.end())
        texto = *jt;
    else
        texto = chave;

    // With a = "{b}" and b = "1", the text "{a}" becomes "{b}" and then "1".
    for (auto it = valores.begin(); it != valores.end(); ++it)
        texto.replace(QLatin1Char('{') + it.key() + QLatin1Char('}'), it.value());
    return texto;
}
