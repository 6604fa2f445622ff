// ctest-labels: base
// GCC 12, the compiler here, destroys twice a lambda or a braced temporary made in a statement
// that holds co_await, and an aggregate parameter left to its default by an awaited call. The
// sources keep the one safe form: such objects are named in a local before the statement, and
// a coroutine takes no aggregate with a default (an overload passes it instead).
#include "caminhos_de_teste.h"

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

namespace {

// A quote inside a number ("1'000", "0xFF'FF") separates digits; elsewhere ("'a'", "u'{'") it
// opens a character literal.
bool separadorDeDigitos(const QString& s, qsizetype i) {
    qsizetype k = i;
    while (k > 0 && (s[k - 1].isLetterOrNumber() || s[k - 1] == u'_'))
        --k;
    return k < i && s[k].isDigit();
}

// Whether the token before R"( is a raw string's encoding prefix (none, u8, u, U, L).
bool prefixoDeTextoCru(const QString& s, qsizetype i) {
    qsizetype k = i;
    while (k > 0 && (s[k - 1].isLetterOrNumber() || s[k - 1] == u'_'))
        --k;
    const QString prefixo = s.mid(k, i - k);
    return prefixo.isEmpty() || prefixo == u"u8"_s || prefixo == u"u"_s || prefixo == u"U"_s ||
           prefixo == u"L"_s;
}

// The text with comments, string and character literals blanked (line breaks kept, so
// positions still give line numbers).
QString semComentariosNemTextos(const QString& s) {
    QString r = s;
    const qsizetype n = s.size();
    const QChar* c = s.constData();
    QChar* saida = r.data();
    const auto apagar = [saida, n](qsizetype de, qsizetype ate) {
        for (qsizetype k = de; k < ate && k < n; ++k)
            if (saida[k] != u'\n')
                saida[k] = u' ';
    };
    const auto procurar = [&s](QStringView alvo, qsizetype de) { return s.indexOf(alvo, de); };
    for (qsizetype i = 0; i < n;) {
        const QChar proximo = i + 1 < n ? c[i + 1] : QChar();
        if (c[i] == u'/' && proximo == u'/') {
            qsizetype j = procurar(u"\n", i);
            j = j < 0 ? n : j;
            apagar(i, j);
            i = j;
        } else if (c[i] == u'/' && proximo == u'*') {
            qsizetype j = procurar(u"*/", i + 2);
            j = j < 0 ? n : j + 2;
            apagar(i, j);
            i = j;
        } else if (c[i] == u'R' && proximo == u'"' && prefixoDeTextoCru(s, i)) {
            const qsizetype abre = procurar(u"(", i);
            const QString fim = u')' + s.mid(i + 2, abre - i - 2) + u'"';
            qsizetype j = abre < 0 ? -1 : procurar(fim, abre);
            j = j < 0 ? n : j + fim.size();
            apagar(i + 1, j - 1);
            i = j;
        } else if (c[i] == u'"' || (c[i] == u'\'' && !separadorDeDigitos(s, i))) {
            const QChar aspas = c[i];
            qsizetype j = i + 1;
            while (j < n && c[j] != aspas)
                j += c[j] == u'\\' ? 2 : 1;
            apagar(i + 1, j);
            i = j + 1;
        } else {
            ++i;
        }
    }
    return r;
}

struct Achado {
    int linha;
    QString texto;
};

// Each statement holding co_await that also makes a lambda or a braced temporary: a "{" or a
// lambda's "[" inside its parentheses, or a braced object made at its top level.
QList<Achado> temporariosEmCoAwait(const QString& fonte) {
    const QString s = semComentariosNemTextos(fonte);
    static const QRegularExpression coAwait(u"\\bco_await\\b"_s);
    static const QRegularExpression chavesNoTopo(u"(\\w|=)\\s*\\{"_s);
    QList<Achado> r;
    QSet<qsizetype> vistos;
    for (auto it = coAwait.globalMatch(s); it.hasNext();) {
        const auto m = it.next();
        // Back to the statement's start, over balanced brackets.
        qsizetype ini = m.capturedStart();
        for (int fundo = 0; ini > 0; --ini) {
            const QChar c = s[ini - 1];
            if (c == u')' || c == u']')
                ++fundo;
            else if ((c == u'(' || c == u'[') && fundo > 0)
                --fundo;
            else if ((c == u';' || c == u'{' || c == u'}') && fundo == 0)
                break;
        }
        // On to its end: a ";" or a block's "{" outside brackets.
        qsizetype fim = m.capturedEnd();
        for (int fundo = 0; fim < s.size(); ++fim) {
            const QChar c = s[fim];
            if (c == u'(' || c == u'[')
                ++fundo;
            else if (c == u')' || c == u']') {
                if (--fundo < 0)
                    break;
            } else if ((c == u';' || c == u'{') && fundo == 0)
                break;
        }
        if (vistos.contains(ini))
            continue;
        const QString frase = s.mid(ini, fim - ini);
        bool perigo = chavesNoTopo.match(frase).hasMatch();
        int parenteses = 0;
        for (qsizetype k = 0; k < frase.size() && !perigo; ++k) {
            const QChar c = frase[k];
            if (c == u'(')
                ++parenteses;
            else if (c == u')')
                --parenteses;
            else if (c == u'{' && parenteses > 0)
                perigo = true;
            else if (c == u'[' && parenteses > 0) {
                // A lambda's "[" stands where an expression starts; a subscript follows a name.
                const QString antes = frase.left(k).trimmed();
                perigo = antes.isEmpty() || antes.endsWith(u'(') || antes.endsWith(u',') ||
                         antes.endsWith(u'=');
            }
        }
        if (perigo) {
            vistos.insert(ini);
            r << Achado{int(s.left(m.capturedStart()).count(u'\n')) + 1,
                        frase.simplified().left(160)};
        }
    }
    return r;
}

// The structs of the sources without a constructor of their own: aggregates.
QSet<QString> agregados(const QStringList& fontes) {
    static const QRegularExpression estrutura(u"\\bstruct\\s+(\\w+)\\s*(final\\s*)?\\{"_s);
    QSet<QString> r;
    for (const QString& bruta : fontes) {
        const QString s = semComentariosNemTextos(bruta);
        for (auto it = estrutura.globalMatch(s); it.hasNext();) {
            const auto m = it.next();
            // Its body, to the matching brace.
            qsizetype fim = m.capturedEnd();
            for (int fundo = 1; fim < s.size() && fundo > 0; ++fim)
                fundo += s[fim] == u'{' ? 1 : s[fim] == u'}' ? -1 : 0;
            const QString corpo = s.mid(m.capturedEnd(), fim - m.capturedEnd());
            const QRegularExpression construtor(u"(^|[^\\w~])"_s + m.captured(1) + u"\\s*\\("_s);
            if (!construtor.match(corpo).hasMatch())
                r.insert(m.captured(1));
        }
    }
    return r;
}

// Each coroutine declaration (a QCoro::Task result) with a parameter of one of `tipos` that has
// a default.
QList<Achado> agregadosComPadrao(const QString& fonte, const QSet<QString>& tipos) {
    const QString s = semComentariosNemTextos(fonte);
    static const QRegularExpression declaracao(u"QCoro::Task\\s*<[^;{]*?>\\s*[\\w:]+\\s*\\("_s);
    static const QRegularExpression parametro(u"(\\w+)\\s*&?\\s*\\w+\\s*=[^,]*$"_s);
    QList<Achado> r;
    for (auto it = declaracao.globalMatch(s); it.hasNext();) {
        const auto m = it.next();
        qsizetype fim = m.capturedEnd();
        for (int fundo = 1; fim < s.size() && fundo > 0; ++fim)
            fundo += s[fim] == u'(' ? 1 : s[fim] == u')' ? -1 : 0;
        const QString lista = s.mid(m.capturedEnd(), fim - 1 - m.capturedEnd());
        // Parameters split at the commas of the top level.
        QStringList parametros;
        int fundo = 0;
        qsizetype de = 0;
        for (qsizetype k = 0; k <= lista.size(); ++k) {
            const QChar c = k < lista.size() ? lista[k] : u',';
            if (c == u'(' || c == u'<' || c == u'{' || c == u'[')
                ++fundo;
            else if (c == u')' || c == u'>' || c == u'}' || c == u']')
                --fundo;
            else if (c == u',' && fundo == 0) {
                parametros << lista.mid(de, k - de).trimmed();
                de = k + 1;
            }
        }
        for (const QString& p : std::as_const(parametros)) {
            const auto pm = parametro.match(p);
            if (pm.hasMatch() && tipos.contains(pm.captured(1)))
                r << Achado{int(s.left(m.capturedStart()).count(u'\n')) + 1, p.simplified()};
        }
    }
    return r;
}

QStringList fontesDe(const QStringList& pastas) {
    QStringList caminhos;
    for (const QString& pasta : pastas) {
        QDirIterator it(pasta, {u"*.h"_s, u"*.cpp"_s}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            caminhos << it.next();
    }
    caminhos.sort();
    return caminhos;
}

QString ler(const QString& caminho) {
    QFile f(caminho);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

QStringList pastasDoPrograma() {
    const QString raiz = QStringLiteral(TOLVENDO_SOURCE_DIR);
    return {raiz + u"/lib"_s, raiz + u"/launcher"_s};
}

} // namespace

class TestCorrotinas : public QObject {
    Q_OBJECT
private slots:
    void semTemporarioEmCoAwait();
    void semAgregadoComPadrao();
    void pegaAsFormasPerigosas_data();
    void pegaAsFormasPerigosas();
};

void TestCorrotinas::semTemporarioEmCoAwait() {
    QStringList achados;
    const QString raiz = QStringLiteral(TOLVENDO_SOURCE_DIR "/");
    for (const QString& caminho : fontesDe(pastasDoPrograma()))
        for (const Achado& a : temporariosEmCoAwait(ler(caminho)))
            achados << u"%1:%2: %3"_s.arg(caminho.mid(raiz.size())).arg(a.linha).arg(a.texto);
    QVERIFY2(achados.isEmpty(),
             qPrintable(u"a lambda or braced temporary in a statement with co_await (name it in a "
                        u"local first):\n"_s +
                        achados.join(u'\n')));
}

void TestCorrotinas::semAgregadoComPadrao() {
    QStringList fontes;
    const QStringList caminhos = fontesDe(pastasDoPrograma());
    for (const QString& caminho : caminhos)
        fontes << ler(caminho);
    const QSet<QString> tipos = agregados(fontes);
    // The check knows the option records it guards.
    QVERIFY(tipos.contains(u"OpcoesPedido"_s));
    QStringList achados;
    const QString raiz = QStringLiteral(TOLVENDO_SOURCE_DIR "/");
    for (qsizetype i = 0; i < caminhos.size(); ++i)
        for (const Achado& a : agregadosComPadrao(fontes.at(i), tipos))
            achados << u"%1:%2: %3"_s.arg(caminhos.at(i).mid(raiz.size())).arg(a.linha).arg(a.texto);
    QVERIFY2(achados.isEmpty(),
             qPrintable(u"a coroutine's aggregate parameter with a default (give an overload "
                        u"without it):\n"_s +
                        achados.join(u'\n')));
}

// The checks themselves, on small sources: what they must catch and what they must let be.
void TestCorrotinas::pegaAsFormasPerigosas_data() {
    QTest::addColumn<QString>("fonte");
    QTest::addColumn<int>("temporarios");
    QTest::addColumn<int>("padroes");
    const QString opcoes = u"struct Opcoes { int a = 0; QString b; };\n"_s
                           u"struct ComConstrutor { ComConstrutor(int); };\n"_s;
    QTest::newRow("lambda como argumento")
        << u"void f() { co_await g(1, [this] { x(); }); }"_s << 1 << 0;
    QTest::newRow("lambda no primeiro argumento") << u"co_await g([&](int) {});"_s << 1 << 0;
    QTest::newRow("chaves designadas") << u"auto r = co_await pedir(u\"x\"_s, {.a = 1});"_s << 1
                                       << 0;
    QTest::newRow("temporario com chaves") << u"co_await pedir(e, Opcoes{1});"_s << 1 << 0;
    QTest::newRow("chaves vazias") << u"co_await enviar(a, b, {});"_s << 1 << 0;
    QTest::newRow("nomeado antes") << u"const Opcoes o{.a = 1};\nco_await pedir(e, o);"_s << 0
                                   << 0;
    QTest::newRow("indice nao e lambda") << u"co_await f(lista[0], m[i]);"_s << 0 << 0;
    QTest::newRow("bloco do if") << u"if (co_await f()) { g({1}); }"_s << 0 << 0;
    QTest::newRow("chaves num texto") << u"co_await f(u\"{x}\"_s, '{', u'{', 1'000);"_s << 0 << 0;
    QTest::newRow("chaves num texto cru")
        << u"co_await f(uR\"re(\"{[a-z]}\")re\"_s);"_s << 0 << 0;
    QTest::newRow("chaves num comentario") << u"co_await f(a); // {b}\n"_s << 0 << 0;
    QTest::newRow("agregado com padrao")
        << opcoes + u"QCoro::Task<int> pedir(QString e, Opcoes o = {});"_s << 0 << 1;
    QTest::newRow("agregado por referencia com padrao")
        << opcoes + u"static QCoro::Task<> f(int a,\n const Opcoes& o = Opcoes());"_s << 0 << 1;
    QTest::newRow("sobrecarga sem o agregado")
        << opcoes + u"QCoro::Task<int> pedir(QString e, Opcoes o);\n"_s
                    u"QCoro::Task<int> pedir(QString e);"_s
        << 0 << 0;
    QTest::newRow("classe com construtor e lista")
        << opcoes + u"QCoro::Task<> f(ComConstrutor c = {}, QList<int> l = {});"_s << 0 << 0;
}

void TestCorrotinas::pegaAsFormasPerigosas() {
    QFETCH(QString, fonte);
    QFETCH(int, temporarios);
    QFETCH(int, padroes);
    QCOMPARE(temporariosEmCoAwait(fonte).size(), temporarios);
    QCOMPARE(agregadosComPadrao(fonte, agregados({fonte})).size(), padroes);
}

QTEST_GUILESS_MAIN(TestCorrotinas)
#include "test_corrotinas.moc"
