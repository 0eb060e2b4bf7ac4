/*
 * Tests Jitterlag through the test runtime. Amounts measures each draw as the offset the element
 * adds to a stamp of 1000, one list per draw. The tests check that a zero maximum adds nothing,
 * that draws spread evenly up to the maximum, that only the first stamp moves, that the panel
 * slider sets the maximum, and that loading the module reseeds random().
 */
#include <PanelProbe.h>

#include <vantrel/Actions.h>

#include <cmath>
#include <cstdlib>

using namespace vantrel;
using namespace vantrel::testing;

namespace {

class JitterlagTest : public ::testing::Test {
protected:
	Runtime runtime{TestOptions()};
	Element& element = runtime.Open("Jitterlag");

	void SetMaximum(int32 maximum)
	{
		BMessage state;
		state.AddInt32("delay", maximum);
		element.SetState(&state);
	}

	// The amounts added to 'MTIM' 1000 over n lists.
	std::vector<int32> Amounts(int n)
	{
		std::vector<int32> amounts;
		for (int i = 0; i < n; i++) {
			ItemList list;
			list.Time(1000).Midi({Ev(0x90, 60, 100)});
			EXPECT_EQ(element.Call("", list), 0);
			// Time is added before Midi, so the stamp is item 0, and its difference from 1000 is
			// that list's draw.
			amounts.push_back(list.snapshot()[0].value() - 1000);
		}
		return amounts;
	}
};

}  // namespace

TEST_F(JitterlagTest, Registration)
{
	Module& module = element.GetModule();
	EXPECT_EQ(module.Description(), "Set Delay Value");
	EXPECT_EQ(module.HelpFile(), "Tonvantrel/Jitterlag");
	ASSERT_EQ(module.Ports().size(), 1u);
	EXPECT_EQ(module.Ports()[0].kind, uint32(Z_FILT));
}

TEST_F(JitterlagTest, MaximumZeroLeavesEveryStampAlone)
{
	// The default maximum is 0, so every draw scales to 0.
	for (int32 amount : Amounts(200))
		ASSERT_EQ(amount, 0);
}

TEST_F(JitterlagTest, DelaysSpreadEvenlyBetweenZeroAndTheMaximum)
{
	SetMaximum(100);
	constexpr int kDraws = 4000;
	std::vector<int32> amounts = Amounts(kDraws);
	int buckets[10] = {};
	double sum = 0;
	for (int32 amount : amounts) {
		ASSERT_GE(amount, 0);
		ASSERT_LE(amount, 100);
		// std::min puts an amount of exactly 100 into the last tenth, not an eleventh bucket.
		buckets[std::min(amount / 10, 9)]++;
		sum += amount;
	}
	// 400 expected per tenth; the standard deviation is about 19.
	for (int b = 0; b < 10; b++) {
		// Each tenth expects 400 with a deviation of about 19 (sqrt(4000 × 0.1 × 0.9)), so the 300
		// and 500 bounds sit about five deviations away.
		EXPECT_GT(buckets[b], 300) << "tenth " << b;
		EXPECT_LT(buckets[b], 500) << "tenth " << b;
	}
	// Truncation makes the mean 49.5; its standard error is about 0.46.
	EXPECT_NEAR(sum / kDraws, 49.5, 2.5);
}

TEST_F(JitterlagTest, OneDrawPerListMovesOnlyItsFirstStamp)
{
	SetMaximum(1000);
	ItemList list;
	// The stamps are items 0 and 2 with the packet at 1, and only item 0 gains up to 1000.
	list.Time(5000).Midi({Ev(0x90, 1, 1), Ev(0x90, 2, 2)}).Time(5000);
	Delivery before = list.snapshot();
	element.Call("", list);
	Delivery after = list.snapshot();
	EXPECT_GE(after[0].value(), 5000);
	EXPECT_LE(after[0].value(), 6000);
	EXPECT_EQ(after[1].payload, before[1].payload);
	EXPECT_EQ(after[2].value(), 5000);

	// Lists without a stamp pass unchanged (and still use their draw).
	ItemList plain;
	plain.Midi({Ev(0x90, 1, 1)});
	Delivery plainBefore = plain.snapshot();
	EXPECT_EQ(element.Call("", plain), 0);
	EXPECT_EQ(plain.snapshot()[0].payload, plainBefore[0].payload);
}

TEST_F(JitterlagTest, PanelSliderSetsTheMaximum)
{
	ASSERT_EQ(element.ShowPanel(), 0);
	PanelDriver(element).Drag("Max Random Delay (msec):", 3);
	BMessage saved;
	element.SaveState(&saved);
	EXPECT_EQ(saved.GetInt32("delay", -1), 3);
	// With a maximum of 3, each draw is truncated to a value from 0 to 3.
	for (int32 amount : Amounts(100))
		ASSERT_LE(amount, 3);
}

// Loading the module seeds the process's generator from the clock: its
// draws are not those of the unseeded generator.
TEST(JitterlagSeed, LoadingTheModuleSeedsTheGenerator)
{
	// This uses the module's own scaling on the generator seeded with 1. Reseeding with 1 before
	// opening means the element would reproduce these values if loading did not reseed.
	srandom(1);
	std::vector<int32> unseeded;
	for (int i = 0; i < 20; i++)
		unseeded.push_back(int32(std::trunc(double(random()) * 1000 / 2147483647.0)));
	srandom(1);
	Runtime runtime(TestOptions());
	Element& element = runtime.Open("Jitterlag");
	BMessage state;
	state.AddInt32("delay", 1000);
	element.SetState(&state);
	std::vector<int32> drawn;
	for (int i = 0; i < 20; i++) {
		ItemList list;
		list.Time(0);
		element.Call("", list);
		drawn.push_back(list.snapshot()[0].value());
	}
	EXPECT_NE(drawn, unseeded);
}
