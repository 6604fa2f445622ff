// The second check of a quality round: tests a tester agent writes and vitest runs, or the
// clicker tapping through the built app; and the reading of vitest's report.
#include "agente/qualidade/controle_de_qualidade.h"

#include "base/erro.h"
#include "nucleo/leitura_json.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QJsonArray>
#include <QRegularExpression>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace {

// Passed tests can never be negative nor more than were run.
int aprovados(int total, qsizetype falhas) {
    // The subtraction is done in 64 bits and then bounded: 5 run with 7 failures gives 0, not -2.
    // The inner max keeps the upper bound at 0 or more for a negative total, as std::clamp
    // requires.
    return int(std::clamp<qint64>(qint64(total) - falhas, 0, std::max(0, total)));
}

// Joins the messages before splitting them again, because one message may hold many lines: the
// line limit then covers them all together, and the character limit is applied last.
QString mensagemDoTeste(const QJsonArray& mensagens) {
    QStringList textos;
    for (const QJsonValue& m : mensagens)
        textos << textoDeJson(m);
    const QStringList linhas = textos.join(u'\n').split(u'\n');
    return linhas.mid(0, ControleDeQualidade::linhasDaMensagem)
        .join(u'\n')
        .left(ControleDeQualidade::tamanhoDaMensagem);
}

} // namespace

// `falhas` may hold fewer entries than total minus passaram, since the list is capped while the
// counts are not.
JsonOrdenado ResultadoTestes::paraJson() const {
    JsonOrdenado lista = JsonOrdenado::lista();
    for (const FalhaTeste& f : falhas)
        lista.mais(JsonOrdenado::objeto()
                       .com(u"nome"_s, f.nome)
                       .com(u"arquivo"_s, f.arquivo)
                       .com(u"msg"_s, f.msg));
    return JsonOrdenado::objeto()
        .com(u"total"_s, total)
        .com(u"passaram"_s, passaram)
        .com(u"falhas"_s, std::move(lista));
}

// Looks through testes/ and its subfolders and stops at the first match. testar uses the answer to
// decide whether a tester must write tests.
bool ControleDeQualidade::temTestes(const QString& pasta) {
    // "a.test.ts" and "b.test.jsx" match; "a.spec.ts" and "a.test.ts.snap" do not.
    static const QRegularExpression nomeDeTeste(u"\\.test\\.[jt]sx?$"_s);
    const QString testes = QDir(pasta).filePath(u"testes"_s);
    if (!QFileInfo(testes).isDir())
        return false;
    // Links are listed but never followed: a test must live in the project.
    QDirIterator it(testes, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        if (nomeDeTeste.match(it.next()).hasMatch())
            return true;
    return false;
}

// Looks for the installed package, so a project that only lists vitest among its dependencies does
// not count.
bool ControleDeQualidade::temVitest(const QString& pasta) {
    return QFileInfo::exists(QDir(pasta).filePath(u"node_modules/vitest/package.json"_s));
}

// Sends the source without a filter of changed files, unlike a scoped review, because the tester
// is told not to read the files itself.
QString ControleDeQualidade::promptDoTestador() const {
    QString prompt = u"The request the builder just worked on (earlier conversation included as "
                     u"context):\n<<<\n"_s +
                     pedido + u"\n>>>\n\n"_s;
    if (temTestes(pasta))
        prompt += u"testes/ already has tests from earlier versions: keep them and add tests for "
                  u"this request. "_s;
    prompt += u"The whole source of the app is below: do not read these files again, write the "
              u"tests from it.\n\n"_s;
    prompt += fonteDoProjeto(pasta, config.limiteChars);
    prompt += u"\nWrite and run the tests now."_s;
    return prompt;
}

// The tester writes tests once and later rounds run them again, so fixes are measured against the
// same checks. An exception from the run itself is not caught here and reaches the caller.
QCoro::Task<ResultadoTestes> ControleDeQualidade::testar(int rodada) {
    // Copied before the first wait, as in the review.
    const OperacoesQualidade operacoes = ops;
    if (!temTestador) {
        operacoes.passo(u"sem_testes"_s);
        co_return ResultadoTestes{};
    }
    operacoes.passo(u"testes"_s);
    // Round 0 calls the tester even when tests exist, to cover the new request. Later rounds call
    // it only if there is still no test file.
    if (rodada == 0 || !temTestes(pasta)) {
        const QString prompt = promptDoTestador();
        try {
            // A tester that fails is only logged: the tests it left, or those from earlier
            // versions, are still run below.
            co_await operacoes.testador(config.testador, prompt);
        } catch (const std::exception& e) {
            if (operacoes.log)
                operacoes.log(u"testador: "_s + textoDoErro(e));
        }
        // After a cancel the result is the empty one and no "testado" step is shown, as nothing
        // was run.
        if (operacoes.parado && operacoes.parado())
            co_return ResultadoTestes{};
    }
    ResultadoTestes resultado = co_await operacoes.testes();
    operacoes.passo(u"testado|%1|%2"_s.arg(resultado.passaram).arg(resultado.total));
    co_return resultado;
}

// Unlike testar, a failure of the run is caught and becomes the empty result with the step
// sem_cliques.
QCoro::Task<ResultadoTestes> ControleDeQualidade::clicar() {
    const OperacoesQualidade operacoes = ops;
    operacoes.passo(u"cliques_rodando"_s);
    ResultadoTestes resultado;
    try {
        resultado = co_await operacoes.clicar();
    } catch (const std::exception& e) {
        if (operacoes.log)
            operacoes.log(u"clicador: "_s + textoDoErro(e));
        operacoes.passo(u"sem_cliques"_s);
        co_return ResultadoTestes{};
    }
    // Nothing tapped and nothing failed means there was nothing to check. A failure with a total
    // of 0 goes on and is shown as clicado.
    if (resultado.total == 0 && resultado.falhas.isEmpty()) {
        operacoes.passo(u"sem_cliques"_s);
        co_return resultado;
    }
    operacoes.passo(u"clicado|%1|%2"_s.arg(resultado.passaram).arg(resultado.total));
    co_return resultado;
}

ResultadoTestes ControleDeQualidade::lerRelatorioVitest(const QJsonObject& relatorio,
                                                        const QString& pasta) {
    ResultadoTestes r;
    const QJsonValue numero = relatorio.value(u"numTotalTests"_s);
    // Truncated toward zero; a count past int is no count a report makes.
    r.total = numero.isDouble() ? int(std::clamp(numero.toDouble(), -1e9, 1e9)) : 0;
    qsizetype achadas = 0;
    // Stores the first falhasNoMaximo failures but counts them all, so the number passed stays
    // right when the list is cut.
    const auto achar = [&r, &achadas](FalhaTeste falha) {
        if (r.falhas.size() < falhasNoMaximo)
            r.falhas << std::move(falha);
        ++achadas;
    };
    const QDir projeto(pasta);
    for (const QJsonValue& valor : relatorio.value(u"testResults"_s).toArray()) {
        if (!valor.isObject())
            continue;
        const QJsonObject arquivo = valor.toObject();
        QString nome = LerJson::textoOuVazio(arquivo, u"name"_s);
        // Backslashes become slashes first, so the path made relative to the project has the same
        // form on each platform.
        if (!nome.isEmpty())
            nome = projeto.relativeFilePath(QString(nome).replace(u'\\', u'/'));
        const QJsonArray testes = arquivo.value(u"assertionResults"_s).toArray();
        for (const QJsonValue& t : testes) {
            const QJsonObject teste = t.toObject();
            if (teste.value(u"status"_s).toString() != u"failed"_s)
                continue;
            QString titulo = LerJson::textoOuVazio(teste, u"fullName"_s);
            // The title stands in for an absent fullName only; one that is present but empty stays
            // empty.
            if (LerJson::ausente(teste.value(u"fullName"_s)))
                titulo = LerJson::textoOuVazio(teste, u"title"_s);
            achar({titulo, mensagemDoTeste(teste.value(u"failureMessages"_s).toArray()), nome});
        }
        // Such a file lists no tests, so it is counted here as one run and failed. With 4 tests
        // passing elsewhere the total becomes 5 and passaram 4; without the increment passaram
        // would drop to 3.
        if (testes.isEmpty() && arquivo.value(u"status"_s).toString() == u"failed"_s) {
            // It did not even load: the file itself is the failure.
            QString mensagem = LerJson::textoOuVazio(arquivo, u"message"_s);
            if (mensagem.trimmed().isEmpty())
                mensagem = u"o arquivo de teste não carregou"_s;
            achar({nome, mensagem.left(tamanhoDaMensagem), nome});
            ++r.total;
        }
    }
    r.passaram = aprovados(r.total, achadas);
    return r;
}
