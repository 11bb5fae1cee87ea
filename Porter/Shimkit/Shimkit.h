// Shimkit: the touch toolkit's names on the platform layer. One shared
// library that holds the platform's libraries whole, so whoever links it
// shares its main loop, notification centre and screen.
#pragma once

#include "Porter/Shimkit/AVPlayerViewController.h"
#include "Porter/Shimkit/AVideoPlayerView.h"
#include "Porter/Shimkit/NSIndexPath.h"
#include "Porter/Shimkit/UIApplication.h"
#include "Porter/Shimkit/UIBezierPath.h"
#include "Porter/Shimkit/UIButton.h"
#include "Porter/Shimkit/UIColor.h"
#include "Porter/Shimkit/UIControl.h"
#include "Porter/Shimkit/UIDevice.h"
#include "Porter/Shimkit/UIEvent.h"
#include "Porter/Shimkit/UIFont.h"
#include "Porter/Shimkit/UIGeometry.h"
#include "Porter/Shimkit/UIGraphics.h"
#include "Porter/Shimkit/UIImage.h"
#include "Porter/Shimkit/UIImageView.h"
#include "Porter/Shimkit/UILabel.h"
#include "Porter/Shimkit/UIScreen.h"
#include "Porter/Shimkit/UIScrollView.h"
#include "Porter/Shimkit/UITableView.h"
#include "Porter/Shimkit/UITextField.h"
#include "Porter/Shimkit/UITextInput.h"
#include "Porter/Shimkit/UITextView.h"
#include "Porter/Shimkit/UIToolbar.h"
#include "Porter/Shimkit/UIView.h"
#include "Porter/Shimkit/UIViewController.h"
#include "Porter/Shimkit/UIViewPorting.h"
#include "Porter/Shimkit/UIWebView.h"

extern "C" {
// 1.0.
extern const double ShimkitVersionNumber;
// The what-marker "@(#)", then "PROGRAM:Shimkit  PROJECT:Shimkit-1" and a newline.
extern const unsigned char ShimkitVersionString[];
}
