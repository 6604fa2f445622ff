// ctest-labels: base
#include "base/leitor_json.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <cstring>
#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace {

// Walks a whole text with the reader: one value, then only blanks.
bool percorre(QByteArrayView texto) {
    LeitorJson l(texto);
    return l.pular() && l.noFim();
}

// A copy of `texto` in a heap block of its exact size: AddressSanitizer reports any read past it.
struct CopiaExata {
    explicit CopiaExata(QByteArrayView texto)
        : bytes(new char[std::max<qsizetype>(texto.size(), 1)]), tamanho(texto.size()) {
        if (tamanho > 0)
            std::memcpy(bytes.get(), texto.data(), tamanho);
    }
    QByteArrayView vista() const { return QByteArrayView(bytes.get(), tamanho); }
    std::unique_ptr<char[]> bytes;
    qsizetype tamanho;
};

// Reads the object ahead through the reader: keys and texts decoded by it, any other value taken
// by the general parser from the exact stretch the reader skipped. Members go in as written, so a
// key given twice keeps its last value.
bool lerObjeto(LeitorJson& l, QByteArrayView texto, QJsonObject& saida) {
    if (!l.abrirObjeto())
        return false;
    QByteArrayView chave;
    while (l.proximaChave(chave)) {
        const QString nome = QString::fromUtf8(chave);
        if (l.proximo() == LeitorJson::Tipo::objeto) {
            QJsonObject o;
            if (!lerObjeto(l, texto, o))
                return false;
            saida.insert(nome, o);
        } else if (l.proximo() == LeitorJson::Tipo::texto) {
            QString t;
            if (!l.lerTexto(t))
                return false;
            saida.insert(nome, t);
        } else {
            const qsizetype de = l.posicao(texto);
            if (!l.pular())
                return false;
            const QByteArray fatia = texto.sliced(de, l.posicao(texto) - de).toByteArray();
            saida.insert(nome, QJsonDocument::fromJson("[" + fatia + "]").array().at(0));
        }
    }
    return !l.falhou();
}

struct Leitura {
    bool ok = false;
    QJsonObject objeto;
    QString erro;
};

// The whole text as one object, through the reader, from an exact-size copy.
Leitura lerTudo(QByteArrayView texto) {
    const CopiaExata copia(texto);
    LeitorJson l(copia.vista());
    Leitura r;
    r.ok = lerObjeto(l, copia.vista(), r.objeto) && l.noFim();
    r.erro = l.erro();
    return r;
}

// What every text must meet: what the reader takes, the general parser takes and reads alike;
// what it refuses, it says why.
void confereComOParser(QByteArrayView texto, const Leitura& lida) {
    const QByteArray copia = texto.toByteArray();
    if (lida.ok) {
        QJsonParseError erro{};
        const QJsonDocument doc = QJsonDocument::fromJson(copia, &erro);
        QVERIFY2(erro.error == QJsonParseError::NoError,
                 qPrintable(erro.errorString() + u": "_s + QString::fromUtf8(copia.toHex())));
        QCOMPARE(lida.objeto, doc.object());
        QCOMPARE(lida.erro, QString());
    } else {
        QVERIFY2(!lida.erro.isEmpty(), copia.toHex().constData());
    }
}

} // namespace

class TestLeitorJson : public QObject {
    Q_OBJECT
private slots:
    void aceitaOQueOParserGeralAceita_data();
    void aceitaOQueOParserGeralAceita();
    void recusaOIncomum_data();
    void recusaOIncomum();
    void membrosNaOrdemDoTexto();
    void comoOParserGeral_data();
    void comoOParserGeral();
    void bytesTrocadosNuncaLemDiferente();
    void aninhamentoFundoFalhaComMotivo();
};

void TestLeitorJson::aceitaOQueOParserGeralAceita_data() {
    // Each text is an object {"v": <string>}: the reader reads the string as the parser does.
    QTest::addColumn<QByteArray>("texto");

    QTest::newRow("ascii") << QByteArray(R"({"v":"o app mostra a lista"})");
    QTest::newRow("vazio") << QByteArray(R"({"v":""})");
    QTest::newRow("escapes") << QByteArray(R"({"v":"a\"b\\c\/d\be\ff\ng\rh\ti"})");
    QTest::newRow("unicode escapado") << QByteArray(R"({"v":"\u00e7\u00E3o \u0000 \u20ac"})");
    QTest::newRow("par substituto") << QByteArray(R"({"v":"\ud83d\ude00"})");
    QTest::newRow("UTF-8 de 2, 3 e 4 bytes")
        << QByteArray("{\"v\":\"a\xc3\xa7\xe2\x82\xac\xf0\x9f\x98\x80z\"}");
    QTest::newRow("brancos em volta") << QByteArray(" \t{ \"v\" :\r\n \"x\" } \n");
    QTest::newRow("com vizinhos de todo tipo")
        << QByteArray(R"({"a":[1,-2.5,0,true,false,null,{"b":[]},{}],"v":"x","c":{"d":"\u0041"}})");
}

void TestLeitorJson::aceitaOQueOParserGeralAceita() {
    QFETCH(QByteArray, texto);
    QJsonParseError erro{};
    const QJsonObject o = QJsonDocument::fromJson(texto, &erro).object();
    QCOMPARE(erro.error, QJsonParseError::NoError);
    QVERIFY(percorre(texto));

    LeitorJson l(texto);
    QVERIFY(l.abrirObjeto());
    QByteArrayView chave;
    QString lido = u"lixo de antes"_s;
    bool achou = false;
    while (l.proximaChave(chave)) {
        if (chave == "v") {
            QVERIFY(l.lerTexto(lido));
            achou = true;
        } else {
            QVERIFY(l.pular());
        }
    }
    QVERIFY(!l.falhou());
    QVERIFY(l.noFim());
    QVERIFY(achou);
    QCOMPARE(lido, o.value("v"_L1).toString());
}

void TestLeitorJson::recusaOIncomum_data() {
    // What the reader leaves to the general parser: invalid JSON, and JSON it does not take.
    QTest::addColumn<QByteArray>("texto");

    QTest::newRow("nada") << QByteArray("");
    QTest::newRow("só brancos") << QByteArray("  ");
    QTest::newRow("lixo depois") << QByteArray(R"({"a":1} x)");
    QTest::newRow("dois valores") << QByteArray(R"({"a":1}{})");
    QTest::newRow("vírgula sobrando") << QByteArray(R"({"a":1,})");
    QTest::newRow("vírgula faltando") << QByteArray(R"({"a":1 "b":2})");
    QTest::newRow("lista com vírgula sobrando") << QByteArray(R"([1,])");
    QTest::newRow("sem dois-pontos") << QByteArray(R"({"a" 1})");
    QTest::newRow("texto sem fim") << QByteArray(R"({"a":"abc)");
    QTest::newRow("objeto sem fim") << QByteArray(R"({"a":1)");
    QTest::newRow("zero à esquerda") << QByteArray(R"({"a":01})");
    QTest::newRow("ponto sem decimais") << QByteArray(R"({"a":1.})");
    QTest::newRow("expoente") << QByteArray(R"({"a":1e400})");
    QTest::newRow("só o sinal") << QByteArray(R"({"a":-})");
    QTest::newRow("número longo") << QByteArray(R"({"a":123456789012345678901})");
    QTest::newRow("palavra errada") << QByteArray(R"({"a":nul})");
    QTest::newRow("escape desconhecido") << QByteArray(R"({"a":"\a"})");
    QTest::newRow("metade de par sozinha") << QByteArray(R"({"a":"\ud800"})");
    QTest::newRow("segunda metade sozinha") << QByteArray(R"({"a":"\udc00x"})");
    QTest::newRow("hex curto") << QByteArray(R"({"a":"\u12"})");
    QTest::newRow("controle cru") << QByteArray("{\"a\":\"\x01\"}");
    QTest::newRow("UTF-8 inválido") << QByteArray("{\"a\":\"a\xff\"}");
    QTest::newRow("UTF-8 longo demais") << QByteArray("{\"a\":\"\xc0\xaf\"}");
    QTest::newRow("UTF-8 de substituto") << QByteArray("{\"a\":\"\xed\xa0\x80\"}");
    QTest::newRow("UTF-8 partido") << QByteArray("{\"a\":\"\xe2\x82\"}");
    QTest::newRow("não-caractere") << QByteArray("{\"a\":\"\xef\xbf\xbe\"}");
    QTest::newRow("fundo demais") << QByteArray(40, '[') + QByteArray(40, ']');
}

void TestLeitorJson::recusaOIncomum() {
    QFETCH(QByteArray, texto);
    QVERIFY(!percorre(texto));
}

void TestLeitorJson::membrosNaOrdemDoTexto() {
    // Keys come as written, escapes in a key are refused, and a failure sticks.
    const QByteArray texto = R"({"b":{"x":"1"},"a":"2"})";
    LeitorJson l(texto);
    QVERIFY(l.abrirObjeto());
    QByteArrayView chave;
    QVERIFY(l.proximaChave(chave));
    QCOMPARE(chave, "b");
    QCOMPARE(l.proximo(), LeitorJson::Tipo::objeto);
    QVERIFY(l.abrirObjeto());
    QVERIFY(l.proximaChave(chave));
    QCOMPARE(chave, "x");
    QString v;
    QVERIFY(l.lerTexto(v));
    QCOMPARE(v, u"1"_s);
    QVERIFY(!l.proximaChave(chave));
    QVERIFY(!l.falhou());
    QVERIFY(l.proximaChave(chave));
    QCOMPARE(chave, "a");
    QVERIFY(l.lerTexto(v));
    QCOMPARE(v, u"2"_s);
    QVERIFY(!l.proximaChave(chave));
    QVERIFY(l.noFim());

    LeitorJson escapada(QByteArrayView(R"({"\u0061":1})"));
    QVERIFY(escapada.abrirObjeto());
    QVERIFY(!escapada.proximaChave(chave));
    QVERIFY(escapada.falhou());
    QVERIFY(!escapada.pular());
    QVERIFY(!escapada.noFim());

    LeitorJson numero(QByteArrayView(R"({"a":1})"));
    QVERIFY(numero.abrirObjeto());
    QVERIFY(numero.proximaChave(chave));
    QVERIFY(!numero.lerTexto(v)); // not a string
    QVERIFY(numero.falhou());
}

void TestLeitorJson::comoOParserGeral_data() {
    // Objects as the agent might write them, odd or broken. "lido": the reader takes the text
    // (else a caller leaves it to QJsonDocument). Each text is also cut at every byte.
    QTest::addColumn<QByteArray>("texto");
    QTest::addColumn<bool>("lido");

    const auto linha = [](const char* nome, QByteArray texto, bool lido) {
        QTest::newRow(nome) << texto << lido;
    };
    // Escapes.
    linha("escapes simples", R"({"v":"\"\\\/\b\f\n\r\t"})", true);
    linha("\\u maiúsculo e minúsculo", R"({"v":"\u00C7\u00e7\u0000\uFFFD"})", true);
    linha("par substituto", R"({"v":"x\uD83D\uDE00y"})", true);
    linha("alta sozinha no fim", R"({"v":"\ud83d"})", false);
    linha("alta e outro escape", R"({"v":"\ud83d\n"})", false);
    linha("alta e não-baixa", R"({"v":"\ud83d\u0041"})", false);
    linha("alta e texto", R"({"v":"\ud83dx"})", false);
    linha("baixa sozinha", R"({"v":"\ude00"})", false);
    linha("escape desconhecido", R"({"v":"\a"})", false);
    linha("escape \\x", R"({"v":"\x41"})", false);
    linha("escape \\U", R"({"v":"\U0041"})", false);
    linha("hex não-hex", R"({"v":"\u12G4"})", false);
    linha("barra no fim do texto", QByteArray(R"({"v":"\)"), false);
    linha("barra antes do fim", QByteArray(R"({"v":"\"})"), false);
    linha("escape na chave", R"({"\u0076":"x"})", false);
    // Numbers.
    linha("números comuns", R"({"a":0,"b":-0,"c":-0.0,"d":1.5,"e":123,"f":-7.25})", true);
    linha("vinte caracteres", R"({"a":-1234567890.12345678})", true);
    linha("vinte e um caracteres", R"({"a":-1234567890.123456789})", false);
    linha("expoente", R"({"a":1e5})", false);
    linha("expoente negativo", R"({"a":1E-5})", false);
    linha("enorme", R"({"a":1e400})", false);
    linha("zero à esquerda", R"({"a":01})", false);
    linha("zero duplo", R"({"a":00})", false);
    linha("negativo com zero à esquerda", R"({"a":-01})", false);
    linha("lixo depois do número", R"({"a":1x})", false);
    linha("dois pontos decimais", R"({"a":1.2.3})", false);
    linha("sinal de mais", R"({"a":+1})", false);
    linha("ponto no começo", R"({"a":.5})", false);
    linha("ponto no fim", R"({"a":1.})", false);
    linha("dois sinais", R"({"a":--1})", false);
    linha("hexadecimal", R"({"a":0x10})", false);
    linha("NaN", R"({"a":NaN})", false);
    linha("Infinity", R"({"a":-Infinity})", false);
    // Words.
    linha("palavras", R"({"a":true,"b":false,"c":null})", true);
    linha("palavra curta", R"({"a":tru})", false);
    linha("palavra longa", R"({"a":nulll})", false);
    linha("palavra maiúscula", R"({"a":True})", false);
    // Structure.
    linha("vazio", "{}", true);
    linha("aninhado", R"({"a":{"b":{"c":[1,[2,[]],{"d":"e"}]}},"f":[]})", true);
    linha("vírgula sobrando", R"({"a":1,})", false);
    linha("vírgula no começo", R"({,"a":1})", false);
    linha("vírgula faltando", R"({"a":1 "b":2})", false);
    linha("lista com vírgula dupla", R"({"a":[1,,2]})", false);
    linha("lista com vírgula no começo", R"({"a":[,1]})", false);
    linha("chave sem valor", R"({"a"})", false);
    linha("chave que não é texto", R"({1:2})", false);
    linha("lista fechada com chave", R"({"a":[1}})", false);
    linha("dois objetos", R"({"a":1}{"b":2})", false);
    linha("lixo depois", R"({"a":1}x)", false);
    // Nesting: the outer object and 31 lists are 32 levels, one more is refused.
    linha("32 níveis", "{\"a\":" + QByteArray(31, '[') + QByteArray(31, ']') + "}", true);
    linha("33 níveis", "{\"a\":" + QByteArray(32, '[') + QByteArray(32, ']') + "}", false);
    // NUL bytes.
    linha("NUL num texto", QByteArray("{\"v\":\"a\0b\"}", 11), false);
    linha("NUL numa chave", QByteArray("{\"a\0\":1}", 8), false);
    linha("NUL depois", QByteArray("{\"a\":1}\0", 8), false);
    linha("NUL entre membros", QByteArray("{\"a\":1,\0\"b\":2}", 14), false);
    // UTF-8.
    linha("UTF-8 válido", "{\"v\":\"\xc3\xa7\xe2\x82\xac\xf0\x9f\x98\x80\xf4\x8f\xbf\xbd\"}", true);
    linha("chave em UTF-8", "{\"a\xc3\xa7\xc3\xa3o\":\"x\"}", true);
    linha("chave em UTF-8 inválido", "{\"a\xff\":\"x\"}", false);
    linha("continuação sozinha", "{\"v\":\"\x80\"}", false);
    linha("byte F5", "{\"v\":\"\xf5\x80\x80\x80\"}", false);
    linha("acima de U+10FFFF", "{\"v\":\"\xf4\x90\x80\x80\"}", false);
    linha("três bytes longo demais", "{\"v\":\"\xe0\x80\xaf\"}", false);
    linha("quatro bytes longo demais", "{\"v\":\"\xf0\x80\x80\xaf\"}", false);
    linha("sequência partida pela aspa", "{\"v\":\"\xf0\x9f\x98\"}", false);
    linha("sequência partida no fim", QByteArray("{\"v\":\"\xf0\x9f"), false);
    linha("não-caractere U+FDD0", "{\"v\":\"\xef\xb7\x90\"}", false);
    linha("controle cru", "{\"v\":\"a\tb\"}", false);
    // Keys given twice: the last value counts, as in QJsonDocument.
    linha("chave repetida", R"({"v":"a","n":1,"v":"b"})", true);
    linha("chave repetida aninhada", R"({"o":{"x":1,"x":{"y":2}},"o2":{"x":[],"x":null}})", true);
    // Whitespace.
    linha("brancos por toda parte", " \t\r\n{ \"a\" :\t[ 1 ,\r\n2 ] ,\n\"b\":{ } } \r\n", true);
    linha("form feed", "{\"a\":1}\f", false);
    linha("tabulação vertical", "\v{\"a\":1}", false);
    linha("espaço não separável", "{\xc2\xa0\"a\":1}", false);
    linha("BOM", "\xef\xbb\xbf{\"a\":1}", false);
}

void TestLeitorJson::comoOParserGeral() {
    QFETCH(QByteArray, texto);
    QFETCH(bool, lido);

    const Leitura inteira = lerTudo(texto);
    QCOMPARE(inteira.ok, lido);
    confereComOParser(texto, inteira);
    // Skipped whole, it is taken too; skipping takes escaped keys as well, never what the
    // general parser refuses.
    const CopiaExata copia(texto);
    const bool pulado = percorre(copia.vista());
    QVERIFY(pulado || !lido);
    if (pulado) {
        QJsonParseError erro{};
        QJsonDocument::fromJson(texto, &erro);
        QCOMPARE(erro.error, QJsonParseError::NoError);
    }

    // Cut at every byte: truncated input never reads past its end, and what is still taken
    // (a cut after the object, in trailing blanks) reads alike.
    for (qsizetype n = 0; n < texto.size(); ++n) {
        const QByteArrayView cortado = QByteArrayView(texto).first(n);
        confereComOParser(cortado, lerTudo(cortado));
        if (QTest::currentTestFailed())
            QFAIL(qPrintable(u"cortado em %1"_s.arg(n)));
        const CopiaExata c(cortado);
        percorre(c.vista());
    }
}

void TestLeitorJson::bytesTrocadosNuncaLemDiferente() {
    // One byte of a text that uses every construct replaced by each byte that matters to the
    // grammar, or removed: the reader either refuses, or reads what the general parser reads.
    const QByteArray base = R"({"a":[1,-2.5,true,false,null,{"b":"c\u00e7\n"}],"d":"\ud83d\ude00)"
                            "\xc3\xa7\xe2\x82\xac\xf0\x9f\x98\x80\",\"e\":{},\"f\":0}";
    QVERIFY(lerTudo(base).ok);
    static const char bytesDaGramatica[] =
        "\0 "
        "\t\n\"\\/{}[],:-+.0123456789eEtfnulrsabxD\x7f\x80\xbf\xc2\xc3\xe0\xed\xef\xf0\xf4\xf5\xff";
    const QByteArray trocas(bytesDaGramatica, sizeof bytesDaGramatica - 1);
    for (qsizetype i = 0; i < base.size(); ++i) {
        QByteArray sem = base;
        sem.remove(i, 1);
        confereComOParser(sem, lerTudo(sem));
        for (const char b : trocas) {
            QByteArray trocado = base;
            trocado[i] = b;
            confereComOParser(trocado, lerTudo(trocado));
        }
        if (QTest::currentTestFailed())
            QFAIL(qPrintable(u"no byte %1"_s.arg(i)));
    }
}

void TestLeitorJson::aninhamentoFundoFalhaComMotivo() {
    // Far deeper than any message: refused at the limit, with its reason, without recursing on.
    const int fundo = 100000;
    const QByteArray listas = QByteArray(fundo, '[') + QByteArray(fundo, ']');
    LeitorJson l(listas);
    QVERIFY(!l.pular());
    QVERIFY2(l.erro().contains(u"32"_s), qPrintable(l.erro()));

    QByteArray objetos;
    for (int i = 0; i < fundo; ++i)
        objetos += R"({"a":)";
    objetos += "1" + QByteArray(fundo, '}');
    LeitorJson o(objetos);
    QVERIFY(!o.pular());
    QVERIFY2(o.erro().contains(u"32"_s), qPrintable(o.erro()));

    // Opened one by one by a caller, the same limit holds.
    LeitorJson aberto(objetos);
    QByteArrayView chave;
    int niveis = 0;
    while (aberto.abrirObjeto() && aberto.proximaChave(chave))
        ++niveis;
    QCOMPARE(niveis, 32);
    QVERIFY(aberto.falhou());
    QVERIFY2(aberto.erro().contains(u"32"_s), qPrintable(aberto.erro()));
}

QTEST_GUILESS_MAIN(TestLeitorJson)
#include "test_leitor_json.moc"
