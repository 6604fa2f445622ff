// ctest-labels: nucleo
#include "base/erro.h"
#include "nucleo/avisos_pendentes.h"
#include "nucleo/guardar.h"
#include "nucleo/modo_agente.h"
#include "nucleo/textos.h"
#include "support/ambiente_teste.h"
#include "support/disco_cheio.h"
#include "support/esperar.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <optional>

using namespace Qt::Literals::StringLiterals;

// The settings store and the agent modes kept in it. Every case starts with the store
// closed, in its own temporary home.
class TestGuardar : public QObject {
    Q_OBJECT
private slots:
    void init() { Guardar::fechar(); }
    void cleanup() { Guardar::fechar(); }

    void leiturasAntesDeAbrirDaoNada();
    void valoresSobrevivemAoReinicio_data();
    void valoresSobrevivemAoReinicio();
    void escritaRecusadaFicaNaMemoriaEFalhaParaQuemEspera();
    void escritaQueOSistemaRecusaGuardaOArquivo_data();
    void escritaQueOSistemaRecusaGuardaOArquivo();
    void gravacoesSeguidasRelidasDoArquivo();
    void removerApagaDoArquivo();
    void arquivoIlegivelContaComoVazio();
    void arquivoMalformadoGuardadoAparteAoAbrir_data();
    void arquivoMalformadoGuardadoAparteAoAbrir();
    void valoresAdiadosVaoComAProximaGravacao();

    void modoAtual_data();
    void modoAtual();
    void escritoresMantemOsDoisEmPasso_data();
    void escritoresMantemOsDoisEmPasso();
};

namespace {
// Starts the application over: what the file holds is all that is left.
void reabrir() {
    Guardar::fechar();
    aguardar(Guardar::iniciar());
}
} // namespace

void TestGuardar::leiturasAntesDeAbrirDaoNada() {
    AmbienteTeste amb;
    aguardar(Guardar::definirTexto(u"idioma"_s, u"en"_s));
    aguardar(Guardar::definirBooleano(u"analytics_ligado"_s, false));
    aguardar(Guardar::definirNumero(u"dispositivo"_s, 7));
    Guardar::fechar();

    QVERIFY(!Guardar::aberto());
    QCOMPARE(Guardar::lerTextoJa(u"idioma"_s), std::nullopt);
    QCOMPARE(Guardar::texto(u"idioma"_s, u"pt"_s), u"pt"_s);
    QCOMPARE(Guardar::lerNumero(u"dispositivo"_s), std::nullopt);
    QVERIFY(Guardar::lerBooleano(u"analytics_ligado"_s)); // unset or closed means on

    // The asynchronous read opens the store by itself.
    QCOMPARE(aguardar(Guardar::lerTexto(u"idioma"_s)), std::optional(u"en"_s));
    QVERIFY(Guardar::aberto());
    QCOMPARE(Guardar::lerTextoJa(u"idioma"_s), std::optional(u"en"_s));
    QCOMPARE(Guardar::lerNumero(u"dispositivo"_s), std::optional<qint64>(7));
    QVERIFY(!Guardar::lerBooleano(u"analytics_ligado"_s));
    QVERIFY(Guardar::lerBooleano(u"nunca_gravado"_s));
    QVERIFY(!Guardar::booleano(u"nunca_gravado"_s));
    QCOMPARE(Guardar::numero(u"nunca_gravado"_s, -1), -1);
}

void TestGuardar::valoresSobrevivemAoReinicio_data() {
    QTest::addColumn<QString>("texto");
    QTest::newRow("simples") << u"pt"_s;
    QTest::newRow("vazio") << QString();
    QTest::newRow("json") << uR"({"marca":"X, Y","niveis":["a","b"],"n":[1,2.5]})"_s;
    QTest::newRow("linhas e aspas") << u"a\nb \"c\" d\\e; f=g # h"_s;
    QTest::newRow("acentos") << u"Português · 日本語 · ✓"_s;
    QTest::newRow("parece outro tipo") << u"true"_s;
    QTest::newRow("arroba") << u"@Variant(x)"_s;
    QTest::newRow("espacos") << u"  dentro  "_s;
}

void TestGuardar::valoresSobrevivemAoReinicio() {
    QFETCH(QString, texto);
    AmbienteTeste amb;
    aguardar(Guardar::iniciar());
    aguardar(Guardar::definirTexto(u"config_remota"_s, texto));
    aguardar(Guardar::definirTexto(u"conversa/com/barra"_s, texto));
    aguardar(Guardar::definirNumero(u"conversa_enviada_p1"_s, -1700000000123));
    aguardar(Guardar::definirBooleano(u"analytics_ligado"_s, false));
    QCOMPARE(Guardar::lerTextoJa(u"config_remota"_s), std::optional(texto));

    reabrir();
    QCOMPARE(Guardar::lerTextoJa(u"config_remota"_s), std::optional(texto));
    QCOMPARE(Guardar::lerTextoJa(u"conversa/com/barra"_s), std::optional(texto));
    QCOMPARE(Guardar::lerNumero(u"conversa_enviada_p1"_s), std::optional<qint64>(-1700000000123));
    QVERIFY(!Guardar::lerBooleano(u"analytics_ligado"_s));
    QVERIFY(QFile::exists(Guardar::caminho()));
    QVERIFY(Guardar::caminho().startsWith(amb.raiz()));
}

void TestGuardar::escritaRecusadaFicaNaMemoriaEFalhaParaQuemEspera() {
    AmbienteTeste amb;
    aguardar(Guardar::iniciar());
    // A plain file where the settings folder should be: nothing can be written there.
    const QString pasta = QFileInfo(Guardar::caminho()).absolutePath();
    escreverArquivo(pasta, "no way");

    bool falhou = false;
    try {
        aguardar(Guardar::definirTexto(u"idioma"_s, u"es"_s));
    } catch (const ErroArquivo& e) {
        falhou = true;
        QCOMPARE(e.codigo(), u"preferencias"_s);
    }
    QVERIFY2(falhou, "a write that did not reach the file is reported");
    QCOMPARE(Guardar::lerTextoJa(u"idioma"_s), std::optional(u"es"_s));
    const QByteArray log = lerArquivo(amb.suporte() + u"/motor.log"_s);
    QVERIFY2(log.contains("guardar: ") && log.contains("idioma"), log.constData());

    // Once the folder can be made, the next write stores the earlier value too.
    QFile::remove(pasta);
    aguardar(Guardar::definirTexto(u"aparencia"_s, u"claro"_s));
    reabrir();
    QCOMPARE(Guardar::lerTextoJa(u"idioma"_s), std::optional(u"es"_s));
    QCOMPARE(Guardar::lerTextoJa(u"aparencia"_s), std::optional(u"claro"_s));
}

void TestGuardar::escritaQueOSistemaRecusaGuardaOArquivo_data() {
    QTest::addColumn<QString>("falha"); // "limite": the file size limit; "cheio": a full tmpfs
    QTest::newRow("limite de tamanho") << u"limite"_s;
    QTest::newRow("disco cheio") << u"cheio"_s;
}

// The system itself refuses the write (no seam): the small settings file keeps its old bytes,
// nothing is left beside it, the person is told once why in their words, and the exit's duty
// writes what memory holds once it can.
void TestGuardar::escritaQueOSistemaRecusaGuardaOArquivo() {
    QFETCH(QString, falha);
    AmbienteTeste amb;
    std::optional<DiscoPequeno> disco;
    if (falha == u"cheio"_s) {
        disco.emplace(amb.raiz() + u"/disco"_s, 256 * 1024);
        if (!disco->montado())
            QSKIP(qPrintable(disco->motivo()));
        amb.definir("XDG_CONFIG_HOME", disco->raiz() + u"/config"_s);
    }
    aguardar(Guardar::definirTexto(u"idioma"_s, u"en"_s));
    aguardar(Guardar::definirTexto(u"pasta_trabalho"_s, u"/casa/Tolvendo"_s));
    aguardar(Guardar::definirTexto(u"config_remota"_s,
                                   u"{\"modelos\":[%1]}"_s.arg(u"\"um modelo\","_s.repeated(40))));
    const QString pasta = QFileInfo(Guardar::caminho()).absolutePath();
    const QByteArray antes = lerArquivo(Guardar::caminho());
    QVERIFY(antes.contains("pasta_trabalho"));
    AvisosPendentes::eu().esvaziar();
    const QString longa = u"/casa/Tolvendo/uma/pasta/bem/mais/funda/que/a/de/antes"_s;
    {
        // Room for what QSettings writes before the file (its lock file), not for the file: a
        // limit past the lock file's size, one free page.
        std::optional<LimiteDeTamanho> limite;
        if (disco)
            disco->encher(4096);
        else
            limite.emplace(antes.size());
        QVERIFY_THROWS_EXCEPTION(ErroArquivo,
                                 aguardar(Guardar::definirTexto(u"pasta_trabalho"_s, longa)));
        QVERIFY_THROWS_EXCEPTION(ErroArquivo,
                                 aguardar(Guardar::definirTexto(u"idioma"_s, u"es"_s)));
        QCOMPARE(Guardar::lerTextoJa(u"idioma"_s), std::optional(u"es"_s));
        QCOMPARE(lerArquivo(Guardar::caminho()), antes);
        QCOMPARE(QDir(pasta).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{u"preferencias.ini"_s});
        QCOMPARE(AvisosPendentes::eu().fila().size(), 1);
        const AvisoPendente aviso = AvisosPendentes::eu().fila().constFirst();
        QCOMPARE(aviso.chave, u"aviso_preferencias_nao_gravadas"_s);
        QCOMPARE(aviso.valores.value(u"motivo"_s),
                 T::x(disco ? u"motivo_sem_espaco"_s : u"motivo_grande_demais"_s));
        QVERIFY(aviso.erro);
    }
    if (disco)
        disco->esvaziar();
    aguardar(Guardar::gravarAdiados());
    reabrir();
    QCOMPARE(Guardar::lerTextoJa(u"idioma"_s), std::optional(u"es"_s));
    QCOMPARE(Guardar::lerTextoJa(u"pasta_trabalho"_s), std::optional(longa));
    // Told once for the whole streak.
    QCOMPARE(AvisosPendentes::eu().fila().size(), 1);
    AvisosPendentes::eu().esvaziar();
}

// Writes of the same size one after another, each read back by opening the store again: the
// file is replaced beside Qt's INI reader, which keeps the files it parsed and takes one for
// unchanged while its size and its time to the millisecond are.
void TestGuardar::gravacoesSeguidasRelidasDoArquivo() {
    AmbienteTeste amb;
    for (int i = 0; i < 20; ++i) {
        const QString idioma = i % 2 ? u"es"_s : u"en"_s;
        aguardar(Guardar::definirTexto(u"idioma"_s, idioma));
        reabrir();
        QCOMPARE(Guardar::lerTextoJa(u"idioma"_s), std::optional(idioma));
    }
}

void TestGuardar::removerApagaDoArquivo() {
    AmbienteTeste amb;
    aguardar(Guardar::definirTexto(u"nivel"_s, u"maximo"_s));
    aguardar(Guardar::definirTexto(u"esforco"_s, u"fundo"_s));
    aguardar(Guardar::remover(u"nivel"_s));
    QCOMPARE(Guardar::lerTextoJa(u"nivel"_s), std::nullopt);
    reabrir();
    QCOMPARE(Guardar::lerTextoJa(u"nivel"_s), std::nullopt);
    QCOMPARE(Guardar::lerTextoJa(u"esforco"_s), std::optional(u"fundo"_s));
}

void TestGuardar::arquivoIlegivelContaComoVazio() {
    AmbienteTeste amb;
    static const char lixo[] = "\xff\xfe[[[\x00\x01 = =\n";
    escreverArquivo(Guardar::caminho(), QByteArray(lixo, sizeof lixo - 1));
    aguardar(Guardar::iniciar());
    QCOMPARE(Guardar::lerTextoJa(u"idioma"_s), std::nullopt);
    aguardar(Guardar::definirTexto(u"idioma"_s, u"pt"_s)); // replaces the broken file
    reabrir();
    QCOMPARE(Guardar::lerTextoJa(u"idioma"_s), std::optional(u"pt"_s));
}

void TestGuardar::arquivoMalformadoGuardadoAparteAoAbrir_data() {
    QTest::addColumn<QByteArray>("conteudo");
    QTest::addColumn<bool>("malformado"); // as Qt's INI reader says
    QTest::addColumn<QString>("idioma");  // what the store then reads of "idioma"
    QTest::newRow("cabecalho sem fechar")
        << QByteArray("[General\nidioma=en\naparencia=claro\n") << true << u"en"_s;
    QTest::newRow("cabecalho sem fechar no meio")
        << QByteArray("idioma=es\n[outra\nnivel=maximo\n") << true << u"es"_s;
    QTest::newRow("bem formado") << QByteArray("[General]\nidioma=en\n") << false << u"en"_s;
}

void TestGuardar::arquivoMalformadoGuardadoAparteAoAbrir() {
    QFETCH(QByteArray, conteudo);
    QFETCH(bool, malformado);
    QFETCH(QString, idioma);
    AmbienteTeste amb;
    escreverArquivo(Guardar::caminho(), conteudo);
    const QString pasta = QFileInfo(Guardar::caminho()).absolutePath();
    const auto aParte = [&] {
        return QDir(pasta).entryList({u"preferencias.ini.ilegivel-*"_s}, QDir::Files);
    };
    const auto log = [&] { return lerArquivo(amb.suporte() + u"/motor.log"_s); };
    const quint64 gravacoes = Guardar::gravacoes();
    AvisosPendentes::eu().esvaziar();

    aguardar(Guardar::iniciar());
    QCOMPARE(Guardar::gravacoes(), gravacoes);
    QCOMPARE(Guardar::lerTextoJa(u"idioma"_s), std::optional(idioma));
    if (!malformado) {
        QCOMPARE(AvisosPendentes::eu().fila().size(), 0);
        QCOMPARE(aParte(), QStringList());
        QCOMPARE(lerArquivo(Guardar::caminho()), conteudo);
        QVERIFY2(!log().contains("guardar: "), log().constData());
        return;
    }
    // Moved aside as it was, with one line naming both files, on opening and not at a write.
    const QStringList guardados = aParte();
    QCOMPARE(guardados.size(), 1);
    QCOMPARE(lerArquivo(pasta + u'/' + guardados[0]), conteudo);
    QVERIFY(!QFile::exists(Guardar::caminho()));
    QCOMPARE(log().count("guardar: "), 1);
    QVERIFY2(log().contains(guardados[0].toUtf8()) && log().contains(Guardar::caminho().toUtf8()),
             log().constData());
    // The person is told too, with where the copy is, as an error.
    QCOMPARE(AvisosPendentes::eu().fila().size(), 1);
    const AvisoPendente aviso = AvisosPendentes::eu().fila().constFirst();
    QCOMPARE(aviso.chave, u"aviso_preferencias_danificadas"_s);
    QCOMPARE(aviso.valores, (QMap<QString, QString>{{u"copia"_s, pasta + u'/' + guardados[0]}}));
    QVERIFY(aviso.erro);

    // The first write starts a clean file with what could be read, and leaves the old one be.
    aguardar(Guardar::definirTexto(u"pasta_trabalho"_s, u"/tmp/x"_s));
    reabrir();
    QCOMPARE(Guardar::lerTextoJa(u"idioma"_s), std::optional(idioma));
    QCOMPARE(Guardar::lerTextoJa(u"pasta_trabalho"_s), std::optional(u"/tmp/x"_s));
    QCOMPARE(aParte(), guardados);
    QCOMPARE(lerArquivo(pasta + u'/' + guardados[0]), conteudo);
    QCOMPARE(log().count("guardar: "), 1);
    // The clean file opened again tells nothing more.
    QCOMPARE(AvisosPendentes::eu().fila().size(), 1);
    AvisosPendentes::eu().esvaziar();
}

void TestGuardar::valoresAdiadosVaoComAProximaGravacao() {
    AmbienteTeste amb;
    aguardar(Guardar::iniciar());
    const quint64 antes = Guardar::gravacoes();
    for (int i = 1; i <= 50; ++i)
        Guardar::definirTextoAdiado(u"analytics_fila"_s, QString::number(i));
    QCOMPARE(Guardar::lerTextoJa(u"analytics_fila"_s), std::optional(u"50"_s));
    QCOMPARE(Guardar::gravacoes(), antes);

    // Written once, by the exit's call; a second call finds nothing left to write.
    aguardar(Guardar::gravarAdiados());
    aguardar(Guardar::gravarAdiados());
    QCOMPARE(Guardar::gravacoes(), antes + 1);
    reabrir();
    QCOMPARE(Guardar::lerTextoJa(u"analytics_fila"_s), std::optional(u"50"_s));

    // Any other write takes a deferred value with it.
    Guardar::definirTextoAdiado(u"analytics_fila"_s, u"51"_s);
    aguardar(Guardar::definirTexto(u"idioma"_s, u"es"_s));
    aguardar(Guardar::gravarAdiados());
    QCOMPARE(Guardar::gravacoes(), antes + 2);
    reabrir();
    QCOMPARE(Guardar::lerTextoJa(u"analytics_fila"_s), std::optional(u"51"_s));

    // Closing without that call loses them, as a crash would.
    Guardar::definirTextoAdiado(u"analytics_fila"_s, u"52"_s);
    reabrir();
    QCOMPARE(Guardar::lerTextoJa(u"analytics_fila"_s), std::optional(u"51"_s));
}

void TestGuardar::modoAtual_data() {
    QTest::addColumn<QString>("modoAgente"); // "-" = not stored
    QTest::addColumn<QString>("permissoes");
    QTest::addColumn<ModoDoAgente>("modo");
    QTest::addColumn<ModoPermissao>("permissao");
    using M = ModoDoAgente;
    using P = ModoPermissao;
    QTest::newRow("nada gravado") << u"-"_s << u"-"_s << M::perguntar << P::perguntar;
    QTest::newRow("so o antigo permitir") << u"-"_s << u"permitir"_s << M::total << P::permitir;
    QTest::newRow("so o antigo perguntar")
        << u"-"_s << u"perguntar"_s << M::perguntar << P::perguntar;
    QTest::newRow("o novo vence") << u"editar"_s << u"permitir"_s << M::editar << P::perguntar;
    QTest::newRow("planejar") << u"planejar"_s << u"-"_s << M::planejar << P::perguntar;
    QTest::newRow("total") << u"total"_s << u"perguntar"_s << M::total << P::permitir;
    QTest::newRow("desconhecido cai no antigo")
        << u"autonomo"_s << u"permitir"_s << M::total << P::permitir;
    QTest::newRow("desconhecido sem antigo")
        << u"autonomo"_s << u"-"_s << M::perguntar << P::perguntar;
    QTest::newRow("nomes exatos") << u"Total"_s << u"PERMITIR"_s << M::perguntar << P::perguntar;
    QTest::newRow("vazio") << QString() << u"permitir"_s << M::total << P::permitir;
}

void TestGuardar::modoAtual() {
    QFETCH(QString, modoAgente);
    QFETCH(QString, permissoes);
    QFETCH(ModoDoAgente, modo);
    QFETCH(ModoPermissao, permissao);
    AmbienteTeste amb;
    aguardar(Guardar::iniciar());
    if (modoAgente != u"-"_s)
        aguardar(Guardar::definirTexto(u"modo_agente"_s, modoAgente));
    if (permissoes != u"-"_s)
        aguardar(Guardar::definirTexto(u"permissoes"_s, permissoes));
    QCOMPARE(modoDoAgenteAtual(), modo);
    QCOMPARE(modoPermissaoAtual(), permissao);

    // Read fresh at every use, and nothing before the store has started.
    Guardar::fechar();
    QCOMPARE(modoDoAgenteAtual(), ModoDoAgente::perguntar);
    aguardar(Guardar::iniciar());
    QCOMPARE(modoDoAgenteAtual(), modo);
}

void TestGuardar::escritoresMantemOsDoisEmPasso_data() {
    QTest::addColumn<int>("agente"); // -1: write the permission mode instead
    QTest::addColumn<int>("permissao");
    QTest::addColumn<QString>("modoAgente");
    QTest::addColumn<QString>("permissoes");
    QTest::newRow("planejar") << int(ModoDoAgente::planejar) << -1 << u"planejar"_s
                              << u"perguntar"_s;
    QTest::newRow("editar") << int(ModoDoAgente::editar) << -1 << u"editar"_s << u"perguntar"_s;
    QTest::newRow("total") << int(ModoDoAgente::total) << -1 << u"total"_s << u"permitir"_s;
    QTest::newRow("permitir") << -1 << int(ModoPermissao::permitir) << u"total"_s << u"permitir"_s;
    QTest::newRow("perguntar") << -1 << int(ModoPermissao::perguntar) << u"perguntar"_s
                               << u"perguntar"_s;
}

void TestGuardar::escritoresMantemOsDoisEmPasso() {
    QFETCH(int, agente);
    QFETCH(int, permissao);
    QFETCH(QString, modoAgente);
    QFETCH(QString, permissoes);
    AmbienteTeste amb;
    aguardar(Guardar::definirTexto(u"modo_agente"_s, u"editar"_s));
    aguardar(Guardar::definirTexto(u"permissoes"_s, u"permitir"_s));
    if (agente >= 0)
        aguardar(gravarModoDoAgente(static_cast<ModoDoAgente>(agente)));
    else
        aguardar(gravarModoPermissao(static_cast<ModoPermissao>(permissao)));
    reabrir();
    QCOMPARE(Guardar::lerTextoJa(u"modo_agente"_s), std::optional(modoAgente));
    QCOMPARE(Guardar::lerTextoJa(u"permissoes"_s), std::optional(permissoes));
    QCOMPARE(nomeDoModo(modoDoAgenteAtual()), modoAgente);
    QCOMPARE(nomeDoModo(modoPermissaoAtual()), permissoes);
}

QTEST_GUILESS_MAIN(TestGuardar)
#include "test_guardar.moc"
