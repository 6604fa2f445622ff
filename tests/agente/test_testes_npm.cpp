// ctest-labels: qualidade npm
// ctest-timeout: 900
// Real vitest of the web template, as the quality round runs it: a project made from the
// template with its packages installed (npm and its registry), a test file written where the
// tester writes them, one test passing and one failing.
#include "agente/motor/base_do_motor.h"
#include "agente/motor/depois/testes_da_qualidade.h"
#include "dados/projetos.h"
#include "maquina/processo_vivo.h"
#include "nucleo/guardar.h"
#include "support/ambiente_teste.h"
#include "support/componentes.h"
#include "support/esperar.h"

#include <QDir>
#include <QFileInfo>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

class TestTestesNpm : public QObject {
    Q_OBJECT
private slots:
    void vitestDeVerdade();
};

void TestTestesNpm::vitestDeVerdade() {
    AmbienteTeste amb;
    Guardar::fechar();
    aguardar(Projetos::eu().carregar());
    amb.definir("npm_config_update_notifier", u"false"_s);
    TV_EXIGIR(Componentes::falta(u"npm"_s));

    auto projeto = aguardar(Projetos::eu().criar(u"Testes de verdade"_s));
    ProcessoVivoPtr instalacao = aguardar(Projetos::eu().instalarBibliotecas(projeto));
    QVERIFY2(instalacao, "npm not found");
    QVERIFY2(esperarAte([&] { return instalacao->exitCode().has_value(); }, 600000),
             qPrintable(instalacao->texto()));
    QVERIFY2(*instalacao->exitCode() == 0, qPrintable(instalacao->texto()));
    QVERIFY(ControleDeQualidade::temVitest(projeto->pasta));

    escreverArquivo(projeto->pasta + u"/testes/conta.test.ts"_s,
                    R"(import { describe, it, expect } from 'vitest'

describe('conta', () => {
  it('soma certo', () => {
    expect(1 + 1).toBe(2)
  })
  it('erra de propósito', () => {
    expect(1 + 2).toBe(4)
  })
})
)");
    BaseDoMotor base(projeto->pasta, u"p1"_s, u"pt"_s, false);
    TestesDaQualidade testes(base);
    const ResultadoTestes r = aguardar(testes.rodarTestes(), 240000);
    QCOMPARE(r.total, 2);
    QCOMPARE(r.passaram, 1);
    QCOMPARE(r.falhas.size(), 1);
    QCOMPARE(r.falhas[0].nome, u"conta erra de propósito"_s);
    QCOMPARE(r.falhas[0].arquivo, u"testes/conta.test.ts"_s);
    QVERIFY2(r.falhas[0].msg.contains(u"expected 3 to be 4"_s), qPrintable(r.falhas[0].msg));
    QVERIFY(r.falhas[0].msg.split(u'\n').size() <= 6);
    Guardar::fechar();
}

TV_MAIN_LONGO(TestTestesNpm)
#include "test_testes_npm.moc"
