// ctest-labels: nucleo
#include "base/erro.h"
#include "maquina/ambiente.h"
#include "nucleo/implantacao.h"
#include "nucleo/motivo_da_falha.h"
#include "nucleo/textos.h"

#include <QRegularExpression>
#include <QSet>
#include <QTest>

#include <cerrno>
#include <stdexcept>

using namespace Qt::Literals::StringLiterals;

using Valores = QMap<QString, QString>;

// Checks the interface texts that T serves in each language and the sentences that motivoDaFalha
// builds for a failed operation. Qt Test runs the private slots one by one, and a slot with a
// _data partner runs once for each row that the partner adds. The language is chosen by writing
// the static T::idioma, which the lookups then read, so the tests share that state and set it
// before each lookup. One test compares whole tables with each other, and the others look up
// single keys or messages and check the result.
class TestTextos : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this after each test function and each data row, also when a check failed. A
    // failed QVERIFY2 returns from the middle of a language loop, so without this reset the next
    // test would start in whichever language the loop had reached.
    void cleanup() { T::idioma = u"pt"_s; }
    void tabelasTemAsMesmasChavesEMarcadores();
    void familiasDeCodigoTemTexto_data();
    void familiasDeCodigoTemTexto();
    void busca_data();
    void busca();
    void formatoDaChaveNomeiaOPrefixo();
    void motivoDaFalha_data();
    void motivoDaFalha();
};

namespace {
// Returns a set, so order and repetition do not count: "{h} h {m} min" and "{m} min, {h} h" both
// give h and m. Only lowercase a to z between braces is recognised; a name with a digit, capital
// or underscore would go unnoticed by the comparisons below.
QSet<QString> marcadores(const QString& texto) {
    static const QRegularExpression re(u"\\{([a-z]+)\\}"_s);
    QSet<QString> r;
    for (const auto& m : re.globalMatch(texto))
        r.insert(m.captured(1));
    return r;
}
} // namespace

void TestTextos::tabelasTemAsMesmasChavesEMarcadores() {
    // The placeholders that the screens fill; a name outside this set is a typo.
    const QSet<QString> conhecidos{u"antes"_s, u"codigo"_s, u"copia"_s,  u"d"_s,      u"depois"_s,
                                   u"h"_s,     u"m"_s,      u"marca"_s,  u"motivo"_s, u"motor"_s,
                                   u"n"_s,     u"nome"_s,   u"nota"_s,   u"p"_s,      u"pasta"_s,
                                   u"pct"_s,   u"pedido"_s, u"quando"_s, u"t"_s,      u"tamanho"_s,
                                   u"tokens"_s, u"total"_s, u"url"_s,    u"v"_s};
    // Portuguese is the reference that each listed language is measured against, for keys and for
    // placeholders.
    const auto pt = T::tabela(u"pt"_s);
    // Tables that were all empty would agree with each other, so this floor keeps the comparisons
    // below from passing on nothing.
    QVERIFY2(pt.size() > 500, qPrintable(QString::number(pt.size())));
    for (const QString& idioma : T::idiomas()) {
        const auto tabela = T::tabela(idioma);
        const QSet<QString> chavesPt(pt.keyBegin(), pt.keyEnd());
        const QSet<QString> chaves(tabela.keyBegin(), tabela.keyEnd());
        // Set equality catches a difference in either direction, and the message lists both: keys
        // that only Portuguese has as missing, keys that only this language has as extra.
        QVERIFY2(chaves == chavesPt,
                 qPrintable(idioma + u": missing "_s +
                            QStringList((chavesPt - chaves).values()).join(u", "_s) +
                            u"; extra "_s +
                            QStringList((chaves - chavesPt).values()).join(u", "_s)));
        // Reached only when the key sets match, so pt.value() below finds a real entry for each
        // key.
        for (auto it = tabela.begin(); it != tabela.end(); ++it) {
            QVERIFY2(!it.value().trimmed().isEmpty(), qPrintable(idioma + u" "_s + it.key()));
            const auto nomes = marcadores(it.value());
            // A translation may move a placeholder within the sentence, but dropping, adding or
            // renaming one fails here.
            QVERIFY2(nomes == marcadores(pt.value(it.key())),
                     qPrintable(idioma + u" "_s + it.key() + u": "_s + it.value()));
            // The check above accepts a misspelling repeated in all languages; this one does not.
            // A new placeholder name has to be added to conhecidos as well.
            QVERIFY2((nomes - conhecidos).isEmpty(), qPrintable(it.key() + u": "_s + it.value()));
        }
    }
    // A table asked for by an unknown language is empty. The fallback to Portuguese belongs to the
    // lookup through T::x, as the "fr" row of busca_data shows.
    QVERIFY(T::tabela(u"xx"_s).isEmpty());
}

void TestTextos::familiasDeCodigoTemTexto_data() {
    QTest::addColumn<QString>("prefixo");
    QTest::addColumn<QStringList>("codigos");
    QTest::addColumn<QString>("sufixo");
    // Splits on single spaces and keeps empty parts, so a doubled space would add an empty code
    // and test the bare prefix plus suffix. Where a list spans several literals, each piece but
    // the last must end in a space, or two codes would merge into one.
    const auto linha = [](const char* nome, const QString& prefixo, const QString& codigos,
                          const QString& sufixo = {}) {
        QTest::newRow(nome) << prefixo << codigos.split(u' ') << sufixo;
    };
    linha("passo", u"passo_"_s,
          u"pensando lendo escrevendo comando build texto erro permissao qualidade agente nota "
          "aviso esperando"_s);
    linha("trab", u"trab_"_s,
          u"pensando lendo escrevendo comando build texto esperando erro permissao comecando "
          "qualidade nota agente"_s);
    linha("qc", u"qc_"_s,
          u"build build_falhou revisao revisao_falhou revisado revisado_0 testes testado "
          "testado_0 sem_testes revisao_pulada cliques_rodando clicado sem_cliques memoria "
          "icone_rodando icone icone_pulado capa_rodando capa capa_pulada decisao aprovado "
          "corrigindo pendente"_s);
    linha("nivel", u"nivel_"_s, u"auto rapido equilibrado maximo"_s);
    // The same codes again with a suffix: "nivel_" + "auto" + "_d" looks up nivel_auto_d, next to
    // nivel_auto from the row above.
    linha("nivel_d", u"nivel_"_s, u"auto rapido equilibrado maximo"_s, u"_d"_s);
    linha("esforco", u"esforco_"_s, u"auto curto medio fundo"_s);
    linha("esforco_d", u"esforco_"_s, u"auto curto medio fundo"_s, u"_d"_s);
    linha("modo", u"modo_"_s, u"planejar perguntar editar total"_s);
    linha("modo_d", u"modo_"_s, u"planejar perguntar editar total"_s, u"_d"_s);
    linha("limite_titulo", u"limite_titulo_"_s, u"5h semana mes"_s);
    linha("modelo_titulo", u"modelo_titulo_"_s, u"app site"_s);
    linha("modelo_nota", u"modelo_nota_"_s, u"app site"_s);
    linha("modelo_aba", u"modelo_aba_"_s, u"app site"_s);
    linha("sis_modelo", u"sis_modelo_"_s, u"app site"_s);
    linha("modelo_jogo", u"modelo_"_s, u"titulo nota"_s);
    // Shared by three rows so that each card needs all three texts, for example hab_email_titulo,
    // hab_email_texto and hab_email_pedido.
    const QString cartoes = u"assistente email whatsapp pesquisa arquivos documentos dados apps"_s;
    linha("hab_titulo", u"hab_"_s, cartoes, u"_titulo"_s);
    linha("hab_texto", u"hab_"_s, cartoes, u"_texto"_s);
    linha("hab_pedido", u"hab_"_s, cartoes, u"_pedido"_s);
    linha("ia_erro", u"ia_erro_"_s, u"creditos limite motor interrompido rede"_s);
    linha("atual_erro", u"atual_erro_"_s,
          u"geral rede baixar pagina integridade assinatura instalar translocation volumes "
          "sem_escrita"_s);
    linha("voz_erro", u"voz_erro_"_s, u"mic audio creditos limite sessao rede desligado"_s);
    linha("erro", u"erro_"_s, u"geral grande_demais rede sessao limite_tent cofre"_s);
    linha("compactar", u"compactar_"_s, u"fazendo feito nada ocupado desfeito sem_desfazer"_s);
    linha("resumo", u"resumo_"_s, u"auto etapa mantida assunto"_s);
    linha("motivo", u"motivo_"_s,
          u"sem_espaco somente_leitura sem_permissao grande_demais desconhecido"_s);
    // What each tool of the check is for, by its id; a hint with words, by its key.
    QStringList ferramentas;
    QStringList dicas;
    // Codes come from the program's own list here, so a tool added there needs a maq_para_ text
    // without any edit to this test.
    for (const Ferramenta& f : Ambiente::ferramentas()) {
        ferramentas << f.id;
        if (!f.comoInstalar.chave.isEmpty())
            dicas << f.comoInstalar.chave;
    }
    linha("maq_para", u"maq_para_"_s, ferramentas.join(u' '));
    // Splitting an empty string yields one empty code, which would look up an empty key, so the
    // row is left out when no tool has a hint. The hints are complete keys and take no prefix.
    if (!dicas.isEmpty())
        linha("dicas de instalação", {}, dicas.join(u' '));
}

void TestTextos::familiasDeCodigoTemTexto() {
    QFETCH(QString, prefixo);
    QFETCH(QStringList, codigos);
    QFETCH(QString, sufixo);
    for (const QString& idioma : T::idiomas()) {
        T::idioma = idioma;
        for (const QString& codigo : codigos) {
            const QString chave = prefixo + codigo + sufixo;
            // T::x returns the key itself when it finds no text, so a result that differs from the
            // key proves that a text exists.
            QVERIFY2(T::x(chave) != chave, qPrintable(idioma + u": "_s + chave));
        }
    }
}

void TestTextos::busca_data() {
    QTest::addColumn<QString>("idioma");
    QTest::addColumn<QString>("chave");
    QTest::addColumn<Valores>("valores");
    QTest::addColumn<QString>("esperado");
    QTest::newRow("pt") << u"pt"_s << u"erro_sessao"_s << Valores{}
                        << u"Sua sessão terminou. Entre de novo."_s;
    QTest::newRow("en") << u"en"_s << u"erro_rede"_s << Valores{}
                        << u"Can't reach the server. Check your connection and try again."_s;
    QTest::newRow("es") << u"es"_s << u"agora"_s << Valores{} << u"ahora"_s;
    QTest::newRow("idioma sem tabela cai no pt")
        << u"fr"_s << u"sem_plano"_s << Valores{} << u"Sem plano"_s;
    QTest::newRow("chave ausente devolve a chave")
        << u"en"_s << u"nao_existe_esta"_s << Valores{} << u"nao_existe_esta"_s;
    QTest::newRow("plano_de pt") << u"pt"_s << u"plano_de"_s << Valores{{u"nome"_s, u"Pro"_s}}
                                 << u"Plano Pro"_s;
    QTest::newRow("plano_de en") << u"en"_s << u"plano_de"_s << Valores{{u"nome"_s, u"Pro"_s}}
                                 << u"Pro plan"_s;
    // With no value given, the placeholder stays visible in the result instead of becoming blank.
    QTest::newRow("marcador sem valor fica")
        << u"pt"_s << u"term_saiu"_s << Valores{} << u"saiu com {codigo}"_s;
    QTest::newRow("valor que o texto nao nomeia e ignorado")
        << u"pt"_s << u"h_min"_s << Valores{{u"h"_s, u"2"_s}, {u"x"_s, u"9"_s}} << u"2 h {m} min"_s;
    QTest::newRow("todas as ocorrencias")
        << u"pt"_s << u"d_h"_s << Valores{{u"d"_s, u"3"_s}, {u"h"_s, u"4"_s}} << u"3 d 4 h"_s;
    // Entries apply in the map's order, so a value that holds {v} is filled by entry "v".
    QTest::newRow("valor com marcador de entrada seguinte")
        << u"pt"_s << u"ha"_s << Valores{{u"t"_s, u"{v}"_s}, {u"v"_s, u"5 min"_s}} << u"há 5 min"_s;
    QTest::newRow("quebras de linha mantidas")
        << u"en"_s << u"trabalho_voltar"_s << Valores{{u"nota"_s, u"step 3"_s}}
        << u"Back to the job you interrupted. You had stopped at:\n\nstep 3\n\nCarry on from "
           "there, without redoing what is already done."_s;
}

void TestTextos::busca() {
    QFETCH(QString, idioma);
    QFETCH(QString, chave);
    QFETCH(Valores, valores);
    QFETCH(QString, esperado);
    T::idioma = idioma;
    // QMap iterates in key order, which decides nested values: in the row for "ha", "t" comes
    // before "v", so {t} first becomes {v} and then "5 min".
    QCOMPARE(T::x(chave, valores), esperado);
}

void TestTextos::formatoDaChaveNomeiaOPrefixo() {
    // The sign-in screen tells the person how an access key begins; it must be the prefix
    // the program checks.
    const QString prefixo = QString::fromUtf16(Implantacao::prefixoChaveAcesso);
    for (const QString& idioma : T::idiomas()) {
        T::idioma = idioma;
        // The spaces on both sides require the prefix to stand as a word of its own, so a longer
        // prefix that merely starts the same way does not pass. A translation that puts
        // punctuation right against it fails.
        QVERIFY2(T::x(u"entrar_chave_formato"_s).contains(u' ' + prefixo + u' '),
                 qPrintable(idioma));
    }
}

void TestTextos::motivoDaFalha_data() {
    QTest::addColumn<QString>("idioma");
    QTest::addColumn<QString>("codigo"); // "" for an exception that is not ours
    QTest::addColumn<QString>("detalhe");
    // An errno value; 0 means that the error carries no system number.
    QTest::addColumn<int>("numero");
    QTest::addColumn<QString>("esperado");
    const QString gravar = u"gravar"_s;
    // Ends in ": " because the message without a number is expected to keep only what follows the
    // path.
    const QString caminho = u"/casa/p/conversa.json: "_s;
    // What the person can act on, in their language, whatever text the system gave.
    QTest::newRow("sem espaço pt") << u"pt"_s << gravar << caminho + u"No space left on device"_s
                                   << ENOSPC << u"não há mais espaço livre no disco"_s;
    QTest::newRow("cota en") << u"en"_s << gravar << caminho + u"Disk quota exceeded"_s << EDQUOT
                             << u"there is no free space left on the disk"_s;
    // The detail is just "x", which shows that the sentence is picked by the number and not by the
    // text.
    QTest::newRow("sem espaço es") << u"es"_s << gravar << caminho + u"x"_s << ENOSPC
                                   << u"no queda espacio libre en el disco"_s;
    QTest::newRow("só leitura es") << u"es"_s << gravar << caminho + u"Read-only file system"_s
                                   << EROFS << u"el disco es de solo lectura"_s;
    QTest::newRow("acesso pt") << u"pt"_s << gravar << caminho + u"Permission denied"_s << EACCES
                               << u"o sistema não dá permissão para gravar ali"_s;
    QTest::newRow("operação en") << u"en"_s << u"criar_pasta"_s << u"/casa/p"_s << EPERM
                                 << u"the system does not allow writing there"_s;
    QTest::newRow("grande demais pt") << u"pt"_s << gravar << caminho + u"File too large"_s << EFBIG
                                      << u"o arquivo passou do tamanho que o sistema permite"_s;
    QTest::newRow("grande demais en, do escritor confinado")
        << u"en"_s << u"falha"_s << u"File too large"_s << EFBIG
        << u"the file is larger than the system allows"_s;
    // Any other number: the system's own text for it.
    QTest::newRow("outro número") << u"pt"_s << gravar << caminho + u"Unknown error"_s << EIO
                                  << qt_error_string(EIO);
    // No number: the text after the path of a refused write, else the error's own text.
    QTest::newRow("recusa sem número")
        << u"pt"_s << gravar << caminho + u"Disco recusou"_s << 0 << u"Disco recusou"_s;
    // With a code other than gravar and no number, the expected message keeps both parts, joined
    // as "code: detail".
    QTest::newRow("outro código sem número")
        << u"pt"_s << u"id_invalido"_s << u"../x"_s << 0 << u"id_invalido: ../x"_s;
    QTest::newRow("exceção de fora")
        << u"en"_s << QString() << u"bad_alloc"_s << 0 << u"bad_alloc"_s;
}

void TestTextos::motivoDaFalha() {
    QFETCH(QString, idioma);
    QFETCH(QString, codigo);
    QFETCH(QString, detalhe);
    QFETCH(int, numero);
    QFETCH(QString, esperado);
    T::idioma = idioma;
    // The leading :: is needed because the slot of the same name hides the free function inside
    // this class. An empty codigo selects a plain standard exception instead of an ErroArquivo.
    const QString motivo = codigo.isEmpty()
                               ? ::motivoDaFalha(std::runtime_error(detalhe.toStdString()))
                               : ::motivoDaFalha(ErroArquivo(codigo, detalhe, numero));
    QCOMPARE(motivo, esperado);
    // The EIO row carries this phrase in its detail, so the check proves that it is replaced by
    // the system's text for the number.
    QVERIFY(!motivo.contains(u"Unknown error"_s));
    // The number alone must lead to the same sentence as the whole exception. Rows with 0 are
    // skipped, since their text comes from the exception and not from a number.
    if (numero != 0)
        QCOMPARE(motivoDoSistema(numero), esperado);
}

// Runs under a QCoreApplication, so no display is needed. The .moc include below is required
// because a class with Q_OBJECT is defined in this .cpp and not in a header.
QTEST_GUILESS_MAIN(TestTextos)
#include "test_textos.moc"
