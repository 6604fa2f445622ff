// Running the gallery program in parts side by side, and reading back what its text checks
// found (one tab-separated line each: picture, palette, size, language, kind, widget, detail).
#pragma once

#include <QDebug>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace galeria_teste {

using namespace Qt::Literals::StringLiterals;

// Runs `programa` with `argumentos`, `--parte i/n` and `--conferir` into `pasta`/achados-i.tsv,
// n at a time; an empty result when every part ended well, else why each did not (the end of
// its error output, where the program says why).
inline QStringList rodarEmPartes(const QString& programa, const QStringList& argumentos, int n,
                                 const QString& pasta, int limiteMs) {
    std::vector<std::unique_ptr<QProcess>> partes;
    for (int i = 0; i < n; ++i) {
        auto p = std::make_unique<QProcess>();
        p->setProcessChannelMode(QProcess::SeparateChannels);
        p->start(programa, QStringList{u"--parte"_s, u"%1/%2"_s.arg(i).arg(n), u"--conferir"_s,
                                       pasta + u"/achados-%1.tsv"_s.arg(i)} +
                               argumentos);
        partes.push_back(std::move(p));
    }
    QStringList falhas;
    for (int i = 0; i < n; ++i) {
        QProcess& p = *partes[size_t(i)];
        if (!p.waitForFinished(limiteMs)) {
            falhas << u"part %1: %2"_s.arg(i).arg(p.errorString());
            p.kill();
            p.waitForFinished(5000);
            continue;
        }
        const QString saida = QString::fromUtf8(p.readAllStandardError());
        if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
            falhas << u"part %1: exit %2 (%3): %4"_s.arg(i)
                          .arg(p.exitCode())
                          .arg(p.exitStatus() == QProcess::NormalExit ? u"normal"_s : u"crashed"_s,
                               saida.right(900));
    }
    return falhas;
}

struct Achado {
    QString quadro, paleta, tamanho, idioma, tipo, vista, detalhe;
    QString linha() const {
        return QStringList{quadro, paleta, tamanho, idioma, tipo, vista, detalhe}.join(u" | "_s);
    }
};

inline QList<Achado> lerAchados(const QString& pasta, int n) {
    QList<Achado> r;
    for (int i = 0; i < n; ++i) {
        QFile f(pasta + u"/achados-%1.tsv"_s.arg(i));
        if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
            continue;
        for (const QString& linha : QString::fromUtf8(f.readAll()).split(u'\n')) {
            const QStringList c = linha.split(u'\t');
            if (c.size() == 7)
                r.append({c[0], c[1], c[2], c[3], c[4], c[5], c[6]});
        }
    }
    return r;
}

// A case still open, by the picture it is in and the widget it names: an exception the test
// states, each with its reason beside it.
struct Conhecido {
    QString quadro;   // a pattern of the picture's name
    QString tipo;     // contraste or corte
    QString vista;    // a pattern of the widget's description
    QString paleta{}; // escuro or claro; empty: both
};

inline bool ehConhecido(const Achado& a, const QList<Conhecido>& conhecidos) {
    for (const Conhecido& k : conhecidos)
        if (a.tipo == k.tipo && (k.paleta.isEmpty() || a.paleta == k.paleta) &&
            QRegularExpression(k.quadro).match(a.quadro).hasMatch() &&
            QRegularExpression(k.vista).match(a.vista).hasMatch())
            return true;
    return false;
}

// Faults still open, each named narrowly by its picture and widget: reported by the checks,
// which pass over them, each with its reason beside it. None now.
inline QList<Conhecido> casosAbertos() {
    return {};
}

// The findings that fail a test (contrast and cut), less the known ones; the palette's own
// pairs are listed by the program and pass.
inline QList<Achado> queFalham(const QList<Achado>& todos, const QList<Conhecido>& conhecidos) {
    QList<Achado> r;
    for (const Achado& a : todos)
        if ((a.tipo == u"contraste"_s || a.tipo == u"corte"_s) && !ehConhecido(a, conhecidos))
            r << a;
    return r;
}

// The findings of a run in `pasta` (in `n` parts) that fail, each written to the test's log;
// empty when none does, else how many and the first.
inline QString falhasDaRodada(const QString& pasta, int n) {
    const QList<Achado> achados = queFalham(lerAchados(pasta, n), casosAbertos());
    for (const Achado& a : achados)
        qWarning().noquote() << a.linha();
    return achados.isEmpty()
               ? QString()
               : u"%1 texts unreadable or cut (listed above), first: %2"_s.arg(achados.size())
                     .arg(achados.first().linha());
}

} // namespace galeria_teste
