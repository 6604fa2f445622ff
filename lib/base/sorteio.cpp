/*
 * Builds a random text by drawing each character independently from 62 letters and digits.
 */
#include "base/sorteio.h"

#include <QRandomGenerator>

QString sorteioAlfanumerico(qsizetype tamanho) {
    static const QString alfabeto =
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789");
    QString texto;
    texto.reserve(tamanho);
    QRandomGenerator* fonte = QRandomGenerator::system();
    // bounded excludes its limit, so indexes run from 0 to 61.
    for (qsizetype i = 0; i < tamanho; ++i)
        texto += alfabeto.at(fonte->bounded(static_cast<quint32>(alfabeto.size())));
    return texto;
}
