#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>
#include <utility>
#include <vector>

#include "clients/dcfComClient.h"
#include "dcf/dcfcom.h"
#include "dcf/os.h"

namespace {

class IWidget : public IUnknown {
 public:
  virtual HRESULT get_Value(int32_t* pValue) = 0;
};
}  // namespace
DCF_DECLARE_INTERFACE(IWidget);

namespace {

int g_destroyed = 0;

class CWidget : public CComObjectRootEx<CComMultiThreadModel>, public IWidget {
 public:
  ~CWidget() { ++g_destroyed; }
  HRESULT get_Value(int32_t* pValue) override {
    if (pValue == nullptr) return E_POINTER;
    *pValue = 7;
    return S_OK;
  }
};

TEST(DcfObject, CountsFromCreationToTheLastRelease) {
  g_destroyed = 0;
  dcfComPtr<CComObject<CWidget>> p;
  dcfCreateInstance<CWidget>(p);
  CComObject<CWidget>* raw = p.Detach();
  EXPECT_EQ(raw->AddRef(), 2);
  EXPECT_EQ(raw->AddRef(), 3);
  EXPECT_EQ(raw->Release(), 2);
  EXPECT_EQ(raw->Release(), 1);
  EXPECT_EQ(g_destroyed, 0);
  EXPECT_EQ(raw->Release(), 0);
  EXPECT_EQ(g_destroyed, 1);
}

TEST(DcfObject, SmartPointerTakesBeforeItDrops) {
  g_destroyed = 0;
  {
    dcfComPtr<IWidget> w;
    dcfCreateInstance<CWidget>(w);
    IWidget* raw = w.Get();
    w = raw;  // same object: must survive
    EXPECT_EQ(g_destroyed, 0);
    int32_t v = 0;
    EXPECT_EQ(w->get_Value(&v), S_OK);
    EXPECT_EQ(v, 7);

    dcfComPtr<IWidget> copy(w);
    IWidget* out = nullptr;
    EXPECT_EQ(copy.CopyTo(&out), S_OK);
    EXPECT_EQ(out->Release(), 2);
    w = nullptr;
    EXPECT_EQ(g_destroyed, 0);
    // The out-parameter form drops the held reference first.
    IWidget** slot = &copy;
    EXPECT_EQ(*slot, nullptr);
    EXPECT_EQ(g_destroyed, 1);
  }
  EXPECT_EQ(g_destroyed, 1);
}

TEST(DcfObject, SmartPointerMovesKeepTheCount) {
  g_destroyed = 0;
  {
    dcfComPtr<IWidget> a, b;
    dcfCreateInstance<CWidget>(a);
    dcfCreateInstance<CWidget>(b);
    b = std::move(a);  // b's old object goes, a's moves over
    EXPECT_EQ(g_destroyed, 1);
    EXPECT_TRUE(a.IsNull());
    auto& self = b;
    b = std::move(self);
    EXPECT_FALSE(b.IsNull());
    EXPECT_EQ(g_destroyed, 1);
  }
  EXPECT_EQ(g_destroyed, 2);
}

TEST(DcfObject, QueryInterfaceIsNeverSupported) {
  dcfComPtr<IWidget> w;
  dcfCreateInstance<CWidget>(w);
  IUnknown* other = nullptr;
  EXPECT_EQ(dcfQueryInterface(w.Get(), &other), E_NOTIMPL);
  EXPECT_EQ(other, nullptr);
  void* pv = nullptr;
  EXPECT_EQ(w->QueryInterface(dcfIIDOf<IWidget>(), &pv), static_cast<HRESULT>(0x80000001u));
  EXPECT_TRUE(dcfIsEqualIID(dcfIIDOf<IWidget>(), dcfIIDOf<IWidget>()));
  EXPECT_FALSE(dcfIsEqualIID(dcfIIDOf<IWidget>(), dcfIIDOf<IUnknown>()));
}

TEST(DcfObject, CountsStayExactAcrossThreads) {
  dcfComPtr<IWidget> w;
  dcfCreateInstance<CWidget>(w);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 2000; ++i) {
        dcfComPtr<IWidget> local(w.Get());
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(w->AddRef(), 2);
  EXPECT_EQ(w->Release(), 1);
}

struct Owned {
  virtual ~Owned() { ++g_destroyed; }
};

TEST(DcfObject, AutoPtrTransfersOwnership) {
  g_destroyed = 0;
  {
    dcfAutoPtr<Owned> a(new Owned);
    dcfAutoPtr<Owned> b(new Owned);
    b = a;  // deletes b's object, takes a's
    EXPECT_EQ(g_destroyed, 1);
    EXPECT_FALSE(a.Owns());
    EXPECT_EQ(a.Get(), b.Get());
    dcfAutoPtr<Owned>& same = b;
    b = same;  // assigning itself keeps the object
    EXPECT_EQ(g_destroyed, 1);
  }
  EXPECT_EQ(g_destroyed, 2);
}

TEST(DcfObjectDeathTest, MisuseAborts) {
  EXPECT_DEATH(
      {
        dup2(2, 1);
        dcfComPtr<IWidget> w;
        int32_t v;
        w->get_Value(&v);
      },
      "ASSERTION FAILED at .*\n_p != NULL");
  EXPECT_DEATH(
      {
        dup2(2, 1);
        dcfComClientPtr<IWidget> w;
        int32_t v;
        w->get_Value(&v);
      },
      "ASSERTION FAILED at .*\n!IsNull\\(\\)");
  EXPECT_DEATH(
      {
        dup2(2, 1);
        dcfComPtr<IWidget> w;
        dcfCreateInstance<CWidget>(w);
        dcfCreateInstance<CWidget>(w);
      },
      "ASSERTION FAILED at .*\n_p == NULL");
  EXPECT_DEATH(
      {
        dup2(2, 1);
        os_InterlockedDecrement(nullptr);
      },
      "ASSERTION FAILED \\(Exists\\) at .*\npl != NULL");
}

}  // namespace
